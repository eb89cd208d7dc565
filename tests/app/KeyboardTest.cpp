// The wizard driven by keystrokes alone: typing, Tab, Alt+S for "&Suivant >>", Return.
#include "tests/app/WizardFixture.h"

#include "tests/client/ClientFixture.h"
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace wizardtest {
namespace {

// Sends a key to the widget that has the keyboard focus, as the window system would.
void Key(Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, K, Modifiers);
}

void Type(const char* Text) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClicks(focus, QString::fromLatin1(Text));
}

TEST_F(WizardTest, KeystrokesDriveTheWholeWizard) {
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));

  // A mnemonic presses its button the way a click shows: after a short delay.
  Key(Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Form->CurrentPage() == 1; }));
  EXPECT_EQ(QApplication::focusWidget(), Form->RadioButton1);
  Key(Qt::Key_Return);
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Form->CurrentPage() == 2; }));
  ASSERT_EQ(QApplication::focusWidget(), Form->Edit2);

  // Mismatched passwords bring the box and keep the page.
  Type("Secret");
  Key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Form->Edit3);
  Type("secret");
  Key(Qt::Key_Return);
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Boxes.size() == 1; }));
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("Mot de passes"));
  EXPECT_EQ(Form->CurrentPage(), 2);

  // Corrected, the registration goes out with what was typed.
  Form->Edit3->setFocus();
  Key(Qt::Key_A, Qt::ControlModifier);
  Type("Secret");
  Key(Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Form->CurrentPage() == 3; }));
  EXPECT_EQ(Boxes.size(), 1u);
  ASSERT_TRUE(Server.WaitAccepted());
  Server.Send(clienttest::Greeting());
  ASSERT_TRUE(clienttest::WaitFrames(Server, 2));
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[1].find(std::string("\x07\x00Secret\x00", 9)), std::string::npos);

  Server.Send(clienttest::NewUINAnswer(123456789));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Result().contains(QStringLiteral("123456789")); }));
  Key(Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(icqtest::WaitUntil([&] { return !Form->isVisible(); }));
}

}  // namespace
}  // namespace wizardtest
