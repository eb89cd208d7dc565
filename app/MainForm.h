// TForm1: the four-page registration wizard around one client object.
#pragma once

#include "client/ICQClient.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace icq::app {

/// The wizard window: a welcome page, the choice of the operation, the password typed
/// twice, and the result. It owns its client object; closing it (finish, cancel, or the
/// window's own close) ends the attempt, and destroying it closes the connection.
///
/// The window has a fixed client area of 426 x 311. The pages are widgets of a stack with
/// their controls at fixed places; the buttons under them change with the page.
class TForm1 : public QDialog {
 public:
  /// Shows a message box without an owner window and returns when it is dismissed. Tests
  /// replace it to see the box without blocking.
  using TMessageBoxFn = std::function<void(const QString& Text, const QString& Caption, QMessageBox::Icon Icon)>;

  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  /// The client object: its server, proxy and time-out settings may be changed before the
  /// password page is left. The form keeps its events.
  TICQClient& ICQClient() { return *Client; }

  TMessageBoxFn MessageBox;

  /// The page shown: 0 welcome, 1 operation, 2 password, 3 result.
  int CurrentPage() const;

  // Pages and controls, named as the form names them.
  QStackedWidget* JvWizard1 = nullptr;
  QWidget* JvWizardWelcomePage1 = nullptr;
  QWidget* JvWizardInteriorPage1 = nullptr;
  QWidget* JvWizardInteriorPage2 = nullptr;
  QWidget* JvWizardInteriorPage3 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* Label7 = nullptr;
  /// Busy indicator under Label7 while the server has not answered.
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* BackButton = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* FinishButton = nullptr;
  QPushButton* CancelButton = nullptr;

  /// Next on page 2: sets Stop to keep the wizard on the page.
  void JvWizardInteriorPage2NextButtonClick(bool& Stop);

 private:
  void FormCreate();
  QWidget* AddPage(const char* Title, const char* Subtitle, bool Welcome);
  void ShowPage(int Index);
  void NextClick();
  void BackClick();
  void RadioButton2Click();
  void JvWizard1FinishButtonClick();
  void JvWizard1CancelButtonClick();
  // Client events.
  void ICQNewUINRegistred(const std::string& UIN);
  void ICQNewUINRefused();
  void ICQError(std::uint8_t Kind, const std::string& Message);
  void ICQConnectionLost();
  /// Writes the outcome onto page 3 unless one is already there.
  void ShowOutcome(const QString& Text);

  std::unique_ptr<TICQClient> Client;
  /// Page 3 shows a grant, a refusal or a failure: later events change nothing.
  bool OutcomeShown = false;
};

/// The form's own message box: modal, without an owner window, captioned exactly Caption.
/// Returns when it is dismissed.
void ShowMessageBox(const QString& Text, const QString& Caption, QMessageBox::Icon Icon);

/// A text with CR LF line ends as a label shows it.
QString DisplayText(const char* Utf8);
QString DisplayText(const QString& Text);

}  // namespace icq::app
