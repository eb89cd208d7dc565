// The wizard fixture: a form aimed at the scripted server, with its boxes recorded.
#include "tests/app/WizardFixture.h"

#include "tests/client/ClientFixture.h"
#include "tests/support/EventLoop.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace wizardtest {

// Tests compare the label against this instead of raw literals, so their expectations follow the
// form's own line-break conversion.
QString Shown(const char* Utf8) { return icq::app::DisplayText(Utf8); }

// Server is declared before Form, so it is built first and its port is known here; members are
// destroyed in reverse order, so the form goes before the server.
WizardTest::WizardTest() : Form(std::make_unique<icq::app::TForm1>()) {
  icq::TICQClient& client = Form->ICQClient();
  client.ServerHost = "127.0.0.1";
  client.ServerPort = Server.Port();
  client.Seq = 0x1000;
  // Each box the form would show is appended to Boxes in call order, so a test can check every
  // message, caption and icon afterwards.
  Form->MessageBox = [this](const QString& Text, const QString& Caption, QMessageBox::Icon Icon) {
    Boxes.push_back({Text, Caption, Icon});
  };
  Form->show();
}

WizardTest::~WizardTest() = default;

// ASSERT_TRUE in a void helper returns only from this helper; the test goes on, already marked
// failed, so callers follow up with their own page checks.
void WizardTest::Press(QPushButton* Button) {
  ASSERT_TRUE(Button->isVisible()) << Button->text().toStdString();
  ASSERT_TRUE(Button->isEnabled()) << Button->text().toStdString();
  Button->click();
}

// Two clicks from the welcome page (page 0) land on page 2.
void WizardTest::GoToPasswordPage() {
  Press(Form->NextButton);
  Press(Form->NextButton);
  ASSERT_EQ(Form->CurrentPage(), 2);
}

void WizardTest::Submit(const QString& Password, const QString& Confirmation) {
  GoToPasswordPage();
  Form->Edit2->setText(Password);
  Form->Edit3->setText(Confirmation);
  Press(Form->NextButton);
}

void WizardTest::ReachRequest(const QString& Password) {
  Submit(Password, Password);
  ASSERT_EQ(Form->CurrentPage(), 3);
  // The greeting is sent only once the connection is accepted, so the client's frames follow it;
  // two complete frames means the new-account request has arrived.
  ASSERT_TRUE(Server.WaitAccepted());
  Server.Send(clienttest::Greeting());
  ASSERT_TRUE(clienttest::WaitFrames(Server, 2));
}

std::vector<std::string> WizardTest::Frames() const { return clienttest::SplitFrames(Server.Received()); }

void WizardTest::Screenshot(const char* Name) {
  const QString folder = QStringLiteral(CALDRIN_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  // Pending events are run first so the grab shows the current layout and texts.
  icqtest::ProcessPendingEvents();
  EXPECT_TRUE(Form->grab().save(folder + "/" + Name + ".png"));
}

QString WizardTest::Result() const { return Form->Label7->text(); }

}  // namespace wizardtest
