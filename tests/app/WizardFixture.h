// A wizard talking to a scripted server, its message boxes recorded instead of shown.
#pragma once

#include "app/MainForm.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace wizardtest {

struct ShownBox {
  QString Text;
  QString Caption;
  QMessageBox::Icon Icon;
};

/// Texts as the form writes them, with CR LF turned into the label's line breaks.
QString Shown(const char* Utf8);

class WizardTest : public ::testing::Test {
 protected:
  WizardTest();
  ~WizardTest() override;

  /// Clicks a button after checking that the user could: it is shown and enabled.
  void Press(QPushButton* Button);
  /// Next, next: from the welcome page to the password page.
  void GoToPasswordPage();
  /// Types both passwords on page 2 and presses next.
  void Submit(const QString& Password, const QString& Confirmation);
  /// Submits Password and plays the server up to the new-account request.
  void ReachRequest(const QString& Password = QStringLiteral("abc"));
  /// The frames the server received since the connection began.
  std::vector<std::string> Frames() const;
  /// Saves the window's picture as screenshots/Name.png in the build folder.
  void Screenshot(const char* Name);
  QString Result() const;

  icqtest::ScriptedPeer Server;
  std::unique_ptr<icq::app::TForm1> Form;
  std::vector<ShownBox> Boxes;
};

}  // namespace wizardtest
