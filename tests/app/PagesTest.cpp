// The wizard's pages in order: texts, buttons, controls, navigation, the window itself, and
// cancel on each of the first three pages.
#include "tests/app/WizardFixture.h"

#include "app/WizardTexts.h"
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>

namespace wizardtest {
namespace {

using namespace icq::app;

// One page to check: how many Next presses reach it, the texts its Title and Subtitle labels must
// show, and the name its screenshot is saved under.
struct PageCase {
  int Index;
  const char* Title;
  const char* Subtitle;
  const char* Screenshot;
};

class Pages : public WizardTest, public ::testing::WithParamInterface<PageCase> {};

QString ChildText(QWidget* Page, const char* Name) {
  auto* label = Page->findChild<QLabel*>(QString::fromLatin1(Name));
  return label ? label->text() : QStringLiteral("<none>");
}

TEST_P(Pages, ShowTheirTitlesAndButtons) {
  const PageCase& page = GetParam();
  // Reaches the page by pressing Next Index times from the welcome page, then inspects the widget
  // the stack shows.
  for (int i = 0; i < page.Index; ++i) Press(Form->NextButton);
  ASSERT_EQ(Form->CurrentPage(), page.Index);
  QWidget* shown = Form->JvWizard1->currentWidget();
  EXPECT_EQ(ChildText(shown, "Title"), QString::fromUtf8(page.Title));
  EXPECT_EQ(ChildText(shown, "Subtitle"), QString::fromUtf8(page.Subtitle));
  // The four captions are the same on every page checked; the & marks the mnemonic letter.
  EXPECT_EQ(Form->BackButton->text(), QString::fromUtf8("<< &Retour"));
  EXPECT_EQ(Form->NextButton->text(), QString::fromUtf8("&Suivant >>"));
  EXPECT_EQ(Form->FinishButton->text(), QString::fromUtf8("&Quitter"));
  EXPECT_EQ(Form->CancelButton->text(), QString::fromUtf8("Annuler"));
  Screenshot(page.Screenshot);
}

// Names the instances Page0, Page1 and Page2 from the index. The title of page 1 holds two spaces
// on purpose of the expected text.
INSTANTIATE_TEST_SUITE_P(
    InOrder, Pages,
    ::testing::Values(PageCase{0, "Caldrin v1.0", "Bievenue", "page0-welcome"},
                      PageCase{1, "Caldrin  Etape 1", "Choix de l'Operation", "page1-operation"},
                      PageCase{2, "Caldrin Etape 2", "Entrée des informations", "page2-password"}),
    [](const auto& Info) { return std::string("Page") + std::to_string(Info.param.Index); });

// Size, minimum and maximum are all 426x311, which pins the window to one size.
TEST_F(WizardTest, WindowHasItsTitleAndFixedClientArea) {
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Caldrin"));
  EXPECT_EQ(Form->size(), QSize(426, 311));
  EXPECT_EQ(Form->minimumSize(), QSize(426, 311));
  EXPECT_EQ(Form->maximumSize(), QSize(426, 311));
}

// On pages 0 to 2, Finish stays hidden, and Back is visible but enabled only past the welcome
// page. Next is pressed only twice, so the loop ends on page 2 without submitting. Back then steps
// down to 0.
TEST_F(WizardTest, FirstThreePagesShowBackNextCancelAndBackReturns) {
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(Form->CurrentPage(), page);
    EXPECT_TRUE(Form->BackButton->isVisible());
    EXPECT_EQ(Form->BackButton->isEnabled(), page > 0);
    EXPECT_TRUE(Form->NextButton->isVisible());
    EXPECT_TRUE(Form->CancelButton->isVisible());
    EXPECT_FALSE(Form->FinishButton->isVisible());
    if (page < 2) Press(Form->NextButton);
  }
  Press(Form->BackButton);
  EXPECT_EQ(Form->CurrentPage(), 1);
  Press(Form->BackButton);
  EXPECT_EQ(Form->CurrentPage(), 0);
}

// Checks the controls of every page without navigating, so they must exist and hold their texts
// before their page shows. Label4 and Edit1 are hidden, and Edit1 and RadioButton2 are also
// disabled.
TEST_F(WizardTest, ControlsCarryTheirTextsAndStates) {
  EXPECT_EQ(Form->Label1->text(), Shown(Label1Text));
  EXPECT_EQ(Form->Label1->pos(), QPoint(112, 96));
  EXPECT_EQ(Form->Label2->text(), Shown("Choisissez ici l'opération de Compte:"));
  EXPECT_EQ(Form->RadioButton1->text(), QString::fromUtf8("Enregistrement d'un nouveau compte ICQ"));
  EXPECT_TRUE(Form->RadioButton1->isChecked());
  EXPECT_EQ(Form->RadioButton1->geometry(), QRect(40, 112, 225, 17));
  EXPECT_EQ(Form->RadioButton2->text(), QString::fromUtf8("Effacer un Compte ICQ"));
  EXPECT_FALSE(Form->RadioButton2->isEnabled());
  EXPECT_EQ(Form->RadioButton2->geometry(), QRect(40, 144, 217, 17));
  EXPECT_EQ(Form->Label3->text(), Shown("Entrez ici les informations nécessaire:"));
  EXPECT_TRUE(Form->Label4->isHidden());
  EXPECT_TRUE(Form->Edit1->isHidden());
  EXPECT_FALSE(Form->Edit1->isEnabled());
  EXPECT_EQ(Form->Label5->text(), Shown("Mot de passe:"));
  EXPECT_EQ(Form->Label6->text(), Shown("Confirmation du mot de passe:"));
  EXPECT_EQ(Form->Edit2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Form->Edit3->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Form->Edit2->geometry(), QRect(40, 184, 121, 21));
  EXPECT_EQ(Form->Edit3->geometry(), QRect(40, 224, 121, 21));
  EXPECT_EQ(Form->Label7->geometry(), QRect(16, 88, 401, 145));
  EXPECT_EQ(Form->Label7->text(), Shown("Veuillez patientez pendant le contact avec le serveur..."));
}

// Six characters give six asterisks, the accented one included, because the mask counts characters
// rather than UTF-8 bytes.
TEST_F(WizardTest, PasswordFieldsShowAnAsteriskForEachCharacter) {
  GoToPasswordPage();
  Form->Edit2->setText(QString::fromUtf8("s3cr\xC3\xA9t"));
  Form->Edit3->setText(QStringLiteral("abc"));
  for (QLineEdit* edit : {Form->Edit2, Form->Edit3}) {
    EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
  }
  EXPECT_EQ(Form->Edit2->displayText(), QStringLiteral("******"));
  EXPECT_EQ(Form->Edit3->displayText(), QStringLiteral("***"));
  // The other controls keep the application's style.
  EXPECT_EQ(Form->NextButton->style(), QApplication::style());
  Screenshot("page2-asterisks");
}

TEST_F(WizardTest, NoTextIsClipped) {
  // Every label and radio button is wide enough for its text in the font it uses.
  for (QLabel* label : Form->findChildren<QLabel*>()) {
    // Label7 and word-wrapping labels are skipped. Every other label must be at least as wide as
    // its size hint and end within the 426-pixel window.
    if (label == Form->Label7 || label->wordWrap()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), 426) << label->text().toStdString();
  }
  for (QRadioButton* radio : {Form->RadioButton1, Form->RadioButton2})
    EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->text().toStdString();
  for (QPushButton* button : Form->findChildren<QPushButton*>()) {
    // The style asks for 80 pixels whatever the caption: the caption itself must fit.
    QString caption = button->text();
    caption.remove(QLatin1Char('&'));
    // Mnemonic ampersands are removed before measuring because they draw as underlines, not
    // characters. The caption plus 12 pixels of margin must fit the button's width.
    EXPECT_LE(button->fontMetrics().horizontalAdvance(caption) + 12, button->width()) << caption.toStdString();
  }
  // Label1 must be tall enough for its text wrapped at its own width.
  EXPECT_GE(Form->Label1->height(), Form->Label1->heightForWidth(Form->Label1->width()));
}

// The parameter is the number of Next presses before Cancel, from 0 to 2.
class CancelOn : public WizardTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelOn, EndsWithoutAnyConnection) {
  for (int i = 0; i < GetParam(); ++i) Press(Form->NextButton);
  // Matching passwords are filled in even on earlier pages, so a cancel that submitted them would
  // show up as a connection.
  Form->Edit2->setText(QStringLiteral("abc"));
  Form->Edit3->setText(QStringLiteral("abc"));
  Press(Form->CancelButton);
  EXPECT_FALSE(Form->isVisible());
  // Runs the events still queued, so a connection started after the cancel would reach the server
  // before the count is checked.
  icqtest::ProcessPendingEvents();
  EXPECT_FALSE(Form->ICQClient().Registering);
  EXPECT_EQ(Server.Connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FirstThreePages, CancelOn, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace wizardtest
