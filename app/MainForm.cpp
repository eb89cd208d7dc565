// The wizard's pages, buttons and handlers.
#include "app/MainForm.h"

#include "app/WizardTexts.h"
#include "icqworks/TextHelpers.h"
#include "tools/common/PasswordText.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <algorithm>

namespace icq::app {

namespace {

constexpr int ClientWidth = 426;
constexpr int ClientHeight = 311;
/// Height of the button bar under the pages.
constexpr int ButtonBarHeight = 42;
// 311 - 42 = 269 pixels for the stacked pages; the button bar takes the rest of the client area.
constexpr int PageHeight = ClientHeight - ButtonBarHeight;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int WatermarkWidth = 100;
constexpr int HeaderHeight = 70;

// Stack indexes. They hold only because the constructor calls AddPage in exactly this order.
enum { WelcomePage = 0, OperationPage = 1, PasswordPage = 2, ResultPage = 3 };

/// The body text. The layout was drawn for a narrow bitmap font 11 pixels high; DejaVu Sans
/// Condensed, taller in its small letters, fills the same room at 10 pixels.
QFont BodyFont() {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(10);
  return font;
}

QFont TitleFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(16);
  font.setBold(true);
  return font;
}

// The label is parented to Page at (Left, Top), with CR LF already turned into LF. Its size is
// computed once, from the text it gets here.
QLabel* MakeLabel(QWidget* Page, const char* Text, int Left, int Top) {
  auto* label = new QLabel(DisplayText(Text), Page);
  label->move(Left, Top);
  label->adjustSize();  // the label takes the size of its text from where it stands
  return label;
}

/// The application's style, except that password fields show an asterisk for each character.
class TAsteriskStyle : public QProxyStyle {
 public:
  // Qt asks the style which character masks a field in Password echo mode; answering '*' overrides
  // the platform's choice, and every other hint goes to the base style.
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* Return) const override {
    if (Hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
};

// Every edit field has the same 121 x 21 size; only its place differs.
QLineEdit* MakeEdit(QWidget* Page, int Left, int Top) {
  auto* edit = new QLineEdit(Page);
  edit->setGeometry(Left, Top, 121, 21);
  return edit;
}

}  // namespace

// Each CR LF pair becomes one LF, so "A\r\n\r\nB" shows as two lines with a blank one between. A
// lone CR or LF passes unchanged.
QString DisplayText(const QString& Text) {
  QString shown = Text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString DisplayText(const char* Utf8) { return DisplayText(QString::fromUtf8(Utf8)); }

// The box has no parent. exec() runs a nested event loop, so client events can still be delivered
// while the box is up.
void ShowMessageBox(const QString& Text, const QString& Caption, QMessageBox::Icon Icon) {
  QMessageBox box(Icon, Caption, Text, QMessageBox::Ok);
  box.exec();
}

TForm1::TForm1(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QString::fromUtf8(WindowTitle));
  setFont(BodyFont());
  setFixedSize(ClientWidth, ClientHeight);
  // A dialog: fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  JvWizard1 = new QStackedWidget(this);
  JvWizard1->setGeometry(0, 0, ClientWidth, PageHeight);

  // Welcome page.
  JvWizardWelcomePage1 = AddPage(WelcomeTitle, WelcomeSubtitle, true);
  // The welcome text wraps at a fixed 286-pixel width.
  Label1 = new QLabel(DisplayText(Label1Text), JvWizardWelcomePage1);
  Label1->setWordWrap(true);
  // Its width is fixed; it grows downwards to hold its lines.
  Label1->setGeometry(112, 96, 286, std::max(39, Label1->heightForWidth(286)));

  // Page 1: the operation.
  JvWizardInteriorPage1 = AddPage(Page1Title, Page1Subtitle, false);
  Label2 = MakeLabel(JvWizardInteriorPage1, Label2Text, 24, 88);
  RadioButton1 = new QRadioButton(QString::fromUtf8(RadioButton1Text), JvWizardInteriorPage1);
  RadioButton1->setGeometry(40, 112, 225, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton(QString::fromUtf8(RadioButton2Text), JvWizardInteriorPage1);
  RadioButton2->setGeometry(40, 144, 217, 17);
  // Disabled, so a user cannot pick it and RadioButton2Click is not reached through the button
  // while it stays so.
  RadioButton2->setEnabled(false);
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });

  // Page 2: the password, typed twice.
  JvWizardInteriorPage2 = AddPage(Page2Title, Page2Subtitle, false);
  Label3 = MakeLabel(JvWizardInteriorPage2, Label3Text, 16, 96);
  Label4 = MakeLabel(JvWizardInteriorPage2, Label4Text, 40, 128);
  Label4->setEnabled(false);
  // Label4 and Edit1 stay hidden and disabled, so page 2 only ever asks for the password twice.
  Label4->hide();
  Edit1 = MakeEdit(JvWizardInteriorPage2, 40, 144);
  Edit1->setEnabled(false);
  Edit1->hide();
  Label5 = MakeLabel(JvWizardInteriorPage2, Label5Text, 40, 168);
  auto* asterisks = new TAsteriskStyle;
  // setStyle does not take ownership of a style, so parenting it to the form is what deletes it,
  // after both fields are gone.
  asterisks->setParent(this);  // the form owns the style; both fields use it
  Edit2 = MakeEdit(JvWizardInteriorPage2, 40, 184);
  Edit2->setStyle(asterisks);
  Edit2->setEchoMode(QLineEdit::Password);
  Label6 = MakeLabel(JvWizardInteriorPage2, Label6Text, 40, 208);
  Edit3 = MakeEdit(JvWizardInteriorPage2, 40, 224);
  Edit3->setStyle(asterisks);
  Edit3->setEchoMode(QLineEdit::Password);
  // Tab goes from the password straight to its confirmation.
  setTabOrder(Edit2, Edit3);

  // Page 3: the result.
  JvWizardInteriorPage3 = AddPage(Page3Title, Page3Subtitle, false);
  Label7 = new QLabel(DisplayText(WaitingText), JvWizardInteriorPage3);
  Label7->setGeometry(16, 88, 401, 145);
  Label7->setWordWrap(true);
  Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label7->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the number can be copied
  ProgressBar1 = new QProgressBar(JvWizardInteriorPage3);
  ProgressBar1->setGeometry(16, 240, 401, 17);
  // A range of 0 to 0 makes QProgressBar animate with no value, until ShowOutcome hides it.
  ProgressBar1->setRange(0, 0);  // no known end: a busy indicator
  ProgressBar1->setTextVisible(false);

  // The button bar, with a line above it.
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(0, PageHeight, ClientWidth, 2);
  // Centres the buttons in the bar, one pixel low: 269 + (42 - 25) / 2 + 1 = 278.
  const int top = PageHeight + (ButtonBarHeight - ButtonHeight) / 2 + 1;
  // 426 - 8 - 75 = 343 for Cancel, and 343 - 8 - 75 = 260 for Next. Back sits at 260 - 75 = 185,
  // flush against Next.
  const int cancelLeft = ClientWidth - 8 - ButtonWidth;
  const int nextLeft = cancelLeft - 8 - ButtonWidth;
  auto makeButton = [this, top](const char* Caption, int Left) {
    auto* button = new QPushButton(QString::fromUtf8(Caption), this);
    button->setGeometry(Left, top, ButtonWidth, ButtonHeight);
    return button;
  };
  BackButton = makeButton(BackCaption, nextLeft - ButtonWidth);
  NextButton = makeButton(NextCaption, nextLeft);
  CancelButton = makeButton(CancelCaption, cancelLeft);
  // Finish shares Cancel's place; ShowPage keeps only one of them visible.
  FinishButton = makeButton(FinishCaption, cancelLeft);
  connect(BackButton, &QPushButton::clicked, this, [this] { BackClick(); });
  connect(NextButton, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(FinishButton, &QPushButton::clicked, this, [this] { JvWizard1FinishButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { JvWizard1CancelButtonClick(); });

  // The default box; tests may replace MessageBox before driving page 2.
  MessageBox = ShowMessageBox;

  // The client and its event bindings exist before any page is shown, and so before the password
  // page can send a request.
  FormCreate();
  ShowPage(WelcomePage);
}

TForm1::~TForm1() {
  // FormDestroy: the client closes its connection without firing events.
  Client.reset();
}

// These host and port values are only defaults; main writes the command-line server and proxy over
// them after construction. Each of the four events ends in ShowOutcome.
void TForm1::FormCreate() {
  Client = std::make_unique<TICQClient>();
  Client->ServerHost = "login.icq.com";
  Client->ServerPort = 5190;
  // A server that accepts the connection and never answers must end the wait.
  Client->TimeOut = 30;
  Client->OnUINRegistered = [this](TICQClient*, const std::string& UIN) { ICQNewUINRegistred(UIN); };
  Client->OnUINRefused = [this](TICQClient*) { ICQNewUINRefused(); };
  Client->OnError = [this](TICQClient*, std::uint8_t Kind, const std::string& Message) {
    ICQError(Kind, Message);
  };
  Client->OnConnectionLost = [this](TICQClient*) { ICQConnectionLost(); };
}

// Appends a page to the stack, so its index is the number of pages added before it. The welcome
// page is white with a 100-pixel band and its text at x 112. Other pages keep the window colour
// under a white 70-pixel header and a sunken line. The title is bold at y 14, and the subtitle
// sits 16 pixels further right at y 40.
QWidget* TForm1::AddPage(const char* Title, const char* Subtitle, bool Welcome) {
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  // Non-welcome pages set their own default window colour back, so only the welcome page changes.
  palette.setColor(QPalette::Window, Welcome ? QColor(Qt::white) : palette.color(QPalette::Window));
  page->setPalette(palette);

  int textLeft = 16;
  if (Welcome) {
    // The watermark band, without a picture.
    auto* band = new QFrame(page);
    band->setGeometry(0, 0, WatermarkWidth, PageHeight);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, QColor(0x2B, 0x4C, 0x7E));
    band->setPalette(bandPalette);
    textLeft = WatermarkWidth + 12;
  } else {
    // The header band with its title and subtitle, and a line under it.
    auto* header = new QFrame(page);
    header->setGeometry(0, 0, ClientWidth, HeaderHeight);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, Qt::white);
    header->setPalette(headerPalette);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, HeaderHeight, ClientWidth, 2);
  }
  auto* title = new QLabel(QString::fromUtf8(Title), page);
  title->setObjectName(QStringLiteral("Title"));
  title->setFont(TitleFont());
  title->move(textLeft, 14);
  title->adjustSize();
  auto* subtitle = new QLabel(QString::fromUtf8(Subtitle), page);
  subtitle->setObjectName(QStringLiteral("Subtitle"));
  subtitle->move(textLeft + 16, 40);
  subtitle->adjustSize();

  JvWizard1->addWidget(page);
  return page;
}

int TForm1::CurrentPage() const { return JvWizard1->currentIndex(); }

// Button visibility, the default button and focus all follow the index. Pages 0 to 2 show Back,
// Next and Cancel, and page 3 shows Finish alone.
void TForm1::ShowPage(int Index) {
  JvWizard1->setCurrentIndex(Index);
  const bool last = Index == ResultPage;
  // The first three pages show back, next and cancel; the last one finish alone.
  BackButton->setVisible(!last);
  // Back is shown on the welcome page but greyed out.
  BackButton->setEnabled(Index != WelcomePage);
  NextButton->setVisible(!last);
  CancelButton->setVisible(!last);
  FinishButton->setVisible(last);
  // The default button is what Enter presses: Next on pages 0 to 2, Finish on page 3.
  NextButton->setDefault(!last);
  FinishButton->setDefault(last);
  switch (Index) {
    case OperationPage:
      RadioButton1->setFocus();
      break;
    case PasswordPage:
      Edit2->setFocus();
      break;
    case ResultPage:
      FinishButton->setFocus();
      break;
    default:
      NextButton->setFocus();
      break;
  }
}

// Advances one page. Nothing happens on page 3, where Next is hidden anyway.
void TForm1::NextClick() {
  const int page = CurrentPage();
  if (page >= ResultPage) return;
  if (page == PasswordPage) {
    bool stop = false;
    // Page 2's check decides whether to move on. When it passes, the registration request has
    // already been started before page 3 appears.
    JvWizardInteriorPage2NextButtonClick(stop);
    if (stop) return;
  }
  ShowPage(page + 1);
}

void TForm1::BackClick() {
  const int page = CurrentPage();
  // Back works only from pages 1 and 2. Once page 3 is reached, the password page cannot be
  // reached again.
  if (page > WelcomePage && page < ResultPage) ShowPage(page - 1);
}

void TForm1::RadioButton2Click() {
  Label4->hide();
  Edit1->hide();
}

// The checks run in order: the two fields must match, then the password must encode, then it must
// fit the request. Only when all three pass is the request sent. Two empty fields count as
// matching and go on to the later checks.
void TForm1::JvWizardInteriorPage2NextButtonClick(bool& Stop) {
  if (Edit2->text() != Edit3->text()) {
    Stop = true;
    MessageBox(QString::fromUtf8(MismatchText), QString::fromUtf8(MismatchCaption), QMessageBox::Critical);
    return;
  }
  using common::TPasswordProblem;
  common::TPasswordBytes password = common::PasswordToAnsi(Edit2->text());
  // A password that encodes but that FitsRegistrationRequest refuses is reported as too long.
  if (password.Problem == TPasswordProblem::None && !common::FitsRegistrationRequest(password.Bytes))
    password.Problem = TPasswordProblem::TooLong;
  if (password.Problem != TPasswordProblem::None) {
    Stop = true;
    const char* text =
        password.Problem == TPasswordProblem::TooLong ? PasswordTooLongText : PasswordUnencodableText;
    MessageBox(DisplayText(text), QString::fromUtf8(PasswordCaption), QMessageBox::Critical);
    return;
  }
  Client->RegisterUIN(password.Bytes);
}

// Finish and Cancel both just close the window; the client lives until the form is destroyed.
void TForm1::JvWizard1FinishButtonClick() { close(); }

void TForm1::JvWizard1CancelButtonClick() { close(); }

// Only the first outcome is written. For example, an error followed by a lost connection keeps the
// error text. The busy bar is hidden with it.
void TForm1::ShowOutcome(const QString& Text) {
  if (OutcomeShown) return;
  OutcomeShown = true;
  Label7->setText(DisplayText(Text));
  ProgressBar1->hide();
}

void TForm1::ICQNewUINRegistred(const std::string& UIN) {
  // The number lands after "Votre Numero ICQ est le : " and before the advice, each part separated
  // by blank lines.
  ShowOutcome(QString::fromUtf8(SuccessBefore) + QString::fromStdString(UIN) + QString::fromUtf8(SuccessAfter));
}

void TForm1::ICQNewUINRefused() { ShowOutcome(QString::fromUtf8(RefusedText)); }

// The kind picks the French opening: TimeOutErrorKind means timed out, ProtocolErrorKind means a
// bad answer, and any other kind means unreachable. The library's message follows it.
void TForm1::ICQError(std::uint8_t Kind, const std::string& Message) {
  const char* text = UnreachableText;
  if (Kind == TimeOutErrorKind) {
    text = TimedOutText;
  } else if (Kind == ProtocolErrorKind) {
    text = BadAnswerText;
  }
  // The library's messages are Windows-1252 text; the system's cause, when there is one,
  // follows in parentheses.
  const std::string shown = MessageWithCause(Message, Client ? Client->LastErrorCode : 0);
  // The combined text is converted from Windows-1252 to UTF-8 before Qt reads it as UTF-8.
  ShowOutcome(QString::fromUtf8(text) + QString::fromStdString(AnsiToUtf8(shown)));
}

void TForm1::ICQConnectionLost() { ShowOutcome(QString::fromUtf8(LostText)); }

}  // namespace icq::app
