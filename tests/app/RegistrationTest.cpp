// Page 2 to page 3 against a scripted server: the password check, the request sent, and
// every outcome the last page shows.
#include "tests/app/WizardFixture.h"

#include "app/Application.h"

#include "tools/common/PasswordText.h"
#include "app/WizardTexts.h"
#include "client/ICQClient.h"
#include "tests/client/ClientFixture.h"
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace wizardtest {
namespace {

using clienttest::Bytes;
using clienttest::HexOf;
using icqtest::WaitUntil;
using namespace icq::app;

// The new-account request as the server receives it, carrying Password (an empty one is
// its length 00 00 alone, without a terminating zero).
std::string Request(std::uint16_t Seq, const std::string& Password) {
  // The password field is two length bytes, the bytes and a terminating zero, or just the two
  // length bytes when empty. For example, "abc" gives 6.
  const std::size_t text = Password.empty() ? 2 : Password.size() + 3;
  std::string frame = Bytes("2A 02");
  // The sequence number and both lengths below go high byte first.
  frame.push_back(static_cast<char>(Seq >> 8));
  frame.push_back(static_cast<char>(Seq & 0xFF));
  // Worked for "abc": text 6, tlv 54 (40 fixed bytes, the field, 8 trailing bytes), data 68 (12
  // bytes, the two-byte tlv length, the tlv).
  const std::size_t tlv = 48 + text;
  const std::size_t data = tlv + 14;
  frame.push_back(static_cast<char>(data >> 8));
  frame.push_back(static_cast<char>(data & 0xFF));
  frame += Bytes("00 17 00 04 00 00 00 00 00 00 00 01");
  frame.push_back(static_cast<char>(tlv >> 8));
  frame.push_back(static_cast<char>(tlv & 0xFF));
  frame += Bytes("00 00 00 00 28 00 03 00 00 00 00 00 00 00 00 00 9E 27 00 00 9E 27 00 00"
                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  if (Password.empty()) {
    frame += Bytes("00 00");
  } else {
    // This length goes low byte first and counts the terminating zero, so "abc" gives 04 00.
    frame.push_back(static_cast<char>((Password.size() + 1) & 0xFF));
    frame.push_back(static_cast<char>((Password.size() + 1) >> 8));
    frame += Password;
    frame.push_back('\0');
  }
  return frame + Bytes("9E 27 00 00 00 00 03 02");
}

// The comparison is case-sensitive. The mismatch keeps page 2, opens no connection and leaves
// Registering false.
TEST_F(WizardTest, PasswordsDifferingInCaseBringTheBoxAndNoConnection) {
  Submit(QStringLiteral("secret"), QStringLiteral("Secret"));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, QString::fromUtf8("Les deux mot de passe ne concordent pas !"));
  EXPECT_EQ(Boxes[0].Caption, QString::fromUtf8("Mot de passes"));
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Form->CurrentPage(), 2);
  // Runs pending events first, so a connection started asynchronously would be counted.
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Server.Connections(), 0u);
  EXPECT_FALSE(Form->ICQClient().Registering);
}

TEST_F(WizardTest, TheMismatchBoxIsCaptionedExactly) {
  icq::app::SetUpApplication();
  // Qt appends the application's display name, when one is set, to the title of every
  // window: the wizard sets none, so the display name follows the application name.
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
  QCoreApplication::setApplicationName(name);

  // The form's own box, dismissed as soon as it shows.
  Form->MessageBox = icq::app::ShowMessageBox;
  QString title;
  QString text;
  // Polls the top-level windows every 10 ms, reading and accepting any visible box. The box is
  // dismissed even while Submit is waiting on it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      title = box->windowTitle();
      text = box->text();
      box->accept();
    }
  });
  closer.start(10);
  Submit(QStringLiteral("secret"), QStringLiteral("Secret"));
  EXPECT_EQ(title, QStringLiteral("Mot de passes"));
  EXPECT_EQ(text, QString::fromUtf8("Les deux mot de passe ne concordent pas !"));
  EXPECT_EQ(Form->CurrentPage(), 2);
}

// After the mismatch, fixing the confirmation and pressing Next must raise no second box and open
// exactly one connection, with the request under sequence 0x1001.
TEST_F(WizardTest, CorrectingAMismatchStartsExactlyOneRegistration) {
  Submit(QStringLiteral("abc"), QStringLiteral("abd"));
  ASSERT_EQ(Boxes.size(), 1u);
  Form->Edit3->setText(QStringLiteral("abc"));
  Press(Form->NextButton);
  EXPECT_EQ(Boxes.size(), 1u);
  ASSERT_EQ(Form->CurrentPage(), 3);
  ASSERT_TRUE(Server.WaitAccepted());
  Server.Send(clienttest::Greeting());
  // Waits for two frames: the client's opening frame and the request it sends after the greeting.
  ASSERT_TRUE(clienttest::WaitFrames(Server, 2));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Server.Connections(), 1u);
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(HexOf(frames[1]), HexOf(Request(0x1001, "abc")));
}

// Two empty fields match, so the request carries only the two-byte empty length and no terminating
// zero.
TEST_F(WizardTest, BothFieldsEmptyRegisterWithAnEmptyPassword) {
  ReachRequest(QString());
  EXPECT_TRUE(Boxes.empty());
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(HexOf(frames[0]), HexOf(Bytes("2A 01 10 00 00 04 00 00 00 01")));
  EXPECT_EQ(HexOf(frames[1]), HexOf(Request(0x1001, "")));
}

// é becomes E9 and € becomes 80; a UTF-8 encoding would have given more bytes.
TEST_F(WizardTest, AccentedPasswordIsSentAsWindows1252) {
  ReachRequest(QString::fromUtf8("é€"));
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(HexOf(frames[1]), HexOf(Request(0x1001, Bytes("E9 80"))));
}

// Name labels the case in test names and output, Password is typed into both fields, and Text is
// the box text expected.
struct RefusedPassword {
  const char* Name;
  QString Password;
  const char* Text;
};

// Prints only the name, so a failure does not dump an 8122-character password.
void PrintTo(const RefusedPassword& Case, std::ostream* Out) { *Out << Case.Name; }

class PasswordRefused : public WizardTest, public ::testing::WithParamInterface<RefusedPassword> {};

// A refused password brings a box captioned "Mot de passe", unlike the mismatch's "Mot de passes".
// It keeps page 2 and connects nowhere.
TEST_P(PasswordRefused, OnPage2WithABoxAndNoConnection) {
  Submit(GetParam().Password, GetParam().Password);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, Shown(GetParam().Text));
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("Mot de passe"));
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Form->CurrentPage(), 2);
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Server.Connections(), 0u);
}

// 8122 is one character past the longest accepted. é is a single Windows-1252 byte, so the encoded
// length stays at 8122. Ω and a character outside the BMP have no Windows-1252 byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordRefused,
    ::testing::Values(RefusedPassword{"TooLong", QString(8122, QLatin1Char('a')), PasswordTooLongText},
                      RefusedPassword{"TooLongOnceEncoded", QString(8122, QChar(0x00E9)), PasswordTooLongText},
                      RefusedPassword{"Greek", QString::fromUtf8("Ωmega"), PasswordUnencodableText},
                      RefusedPassword{"OutsideTheBmp", QString::fromUtf8("ab\xF0\x9F\x98\x80"),
                                      PasswordUnencodableText}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PasswordToAnsi, RefusesWhatWindows1252CannotHold) {
  using icq::common::TPasswordProblem;
  // A lone surrogate has no character to encode, so it is refused rather than replaced. A literal
  // "?" passes through as itself.
  EXPECT_EQ(icq::common::PasswordToAnsi(QString(QChar(0xD800))).Problem, TPasswordProblem::Unencodable);
  EXPECT_EQ(icq::common::PasswordToAnsi(QString::fromUtf8("a\xC5\x93?")).Bytes, "a\x9C?");  // œ, and "?" itself
  EXPECT_EQ(icq::common::PasswordToAnsi(QString::fromUtf8("a\xC5\x93?")).Problem, TPasswordProblem::None);
}

TEST_F(WizardTest, LongestPasswordThatFitsIsSent) {
  ReachRequest(QString(8121, QLatin1Char('a')));
  EXPECT_TRUE(Boxes.empty());
  // The expected total is the 10-byte first frame plus an 8192-byte request: a 6-byte header, 65
  // fixed bytes (12, 2, 40, the length pair, the zero, 8) and 8121 password bytes.
  ASSERT_TRUE(Server.WaitReceived(10 + 6 + 65 + 8121));
}

TEST_F(WizardTest, GrantShowsTheNumberAndStopsTheBusyIndicator) {
  ReachRequest();
  EXPECT_EQ(Result(), Shown(WaitingText));
  EXPECT_TRUE(Form->ProgressBar1->isVisible());
  // Equal minimum and maximum put the bar in its busy, endless mode.
  EXPECT_EQ(Form->ProgressBar1->minimum(), Form->ProgressBar1->maximum());  // no known end
  Screenshot("page3-waiting");
  Server.Send(clienttest::NewUINAnswer(123456789));
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }));
  EXPECT_EQ(Result(), Shown("Bravo,\r\n\r\nVotre Numero ICQ est le : 123456789\r\n\r\nVeuillez le noter à quelques "
                            "part pour l'utiliser dans un client ICQ (telle que Tessaly, mirabilis ICQ, trillian, "
                            "Gaim,...)"));
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
  // Once a result shows, only Finish remains, so the user can neither go back nor cancel.
  EXPECT_TRUE(Form->FinishButton->isVisible());
  EXPECT_FALSE(Form->BackButton->isVisible());
  EXPECT_FALSE(Form->NextButton->isVisible());
  EXPECT_FALSE(Form->CancelButton->isVisible());
  Screenshot("page3-granted");

  // Whatever follows a result changes nothing.
  const QString granted = Result();
  // A refusal and a close after the grant must not alter the shown text. Waiting for the socket to
  // report disconnected ensures both were handled before the check.
  Server.Send(clienttest::Snac(0x0017, 0x0001));
  Server.Close();
  ASSERT_TRUE(WaitUntil([&] { return !Form->ICQClient().Socket->Connected(); }));
  EXPECT_EQ(Result(), granted);

  Press(Form->FinishButton);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(WizardTest, RefusalShowsTheRefusalText) {
  ReachRequest();
  Server.Send(clienttest::Snac(0x0017, 0x0001));
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }));
  EXPECT_EQ(Result(), QString::fromUtf8("Désolé,\n\nLe serveur à refusé de vous donner un numero ICQ.\n\n"
                                        "Peut-être avez-vous abusé de la fonction enregistrement ?"));
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
  Screenshot("page3-refused");
}

TEST_F(WizardTest, AnswerThatIsNeitherGrantNorRefusalKeepsWaiting) {
  ReachRequest();
  // SNAC 0017/0002 is neither grant nor refusal, so the waiting text must stay until the grant of
  // 42 that follows.
  Server.Send(clienttest::Snac(0x0017, 0x0002));
  Server.Send(clienttest::NewUINAnswer(42));
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }));
  EXPECT_TRUE(Result().contains(QStringLiteral(": 42\n")));
}

TEST_F(WizardTest, UnreachableServerEndsTheWaitWithTheLibraryMessage) {
  // A refused port makes the connect fail without the scripted server ever accepting.
  Form->ICQClient().ServerPort = icqtest::RefusedPort();
  Submit(QStringLiteral("abc"), QStringLiteral("abc"));
  ASSERT_EQ(Form->CurrentPage(), 3);
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }));
  const std::string message = Form->ICQClient().LastError;
  ASSERT_FALSE(message.empty());
  // The library's message, then the system's cause: a refused port is not an unreachable network.
  EXPECT_EQ(Result(), Shown(UnreachableText) + QString::fromStdString(message) + QStringLiteral(" (Connection refused)"));
  EXPECT_TRUE(Result().startsWith(QString::fromUtf8("Désolé,\n\nLe serveur n'a pas pu être contacté.\n\n")));
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
  Screenshot("page3-unreachable");
  Press(Form->FinishButton);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(WizardTest, SilentServerEndsInTheTimeOut) {
  // TimeOut counts seconds (30 by default, as the next test shows), so 1 lets the wait below,
  // capped at 5 seconds, see the timeout.
  Form->ICQClient().TimeOut = 1;
  Submit(QStringLiteral("abc"), QStringLiteral("abc"));
  ASSERT_TRUE(Server.WaitAccepted());
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }, std::chrono::seconds(5)));
  EXPECT_EQ(Result(), Shown(TimedOutText) + QStringLiteral("Connection timed out"));
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
}

TEST_F(WizardTest, WizardWaitsThirtySecondsByDefault) { EXPECT_EQ(Form->ICQClient().TimeOut, 30); }

TEST_F(WizardTest, ConnectionClosedBeforeAnswerEndsTheWait) {
  ReachRequest();
  Server.Close();
  // Any close before an answer ends the wait with a "Désolé" text and stops the bar.
  ASSERT_TRUE(WaitUntil([&] { return Result() != Shown(WaitingText); }));
  EXPECT_TRUE(Result().startsWith(QString::fromUtf8("Désolé,\n\n")));
  EXPECT_FALSE(Form->ProgressBar1->isVisible());
}

TEST_F(WizardTest, ClosingWhileWaitingIsSafe) {
  ReachRequest();
  // Destroys the form while the request is outstanding. The later answer must not reach it, and
  // the client's connection must be closed from its side.
  Form.reset();
  Server.Send(clienttest::NewUINAnswer(1));
  ASSERT_TRUE(Server.WaitPeerClosed());
}

}  // namespace
}  // namespace wizardtest
