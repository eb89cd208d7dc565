// Entry of caldrin: the command line, then the registration wizard until it closes.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ProxyUrl.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // Drops the program name. If argc is 0 the vector is empty, not out of range.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const icq::app::TWizardParse parsed = icq::app::ParseWizardCommandLine(args, icq::common::ProcessEnvironment);
  if (!parsed.Ok) {
    std::cerr << "caldrin: " << parsed.Error << "\n" << icq::app::WizardUsageText();
    // A usage error exits with 2 and writes the message and usage text to standard error.
    return 2;
  }
  if (parsed.Options.Help) {
    std::cout << icq::app::WizardUsageText();
    return 0;
  }
  if (parsed.Options.Version) {
    std::cout << "caldrin " << icq::common::ProgramVersion() << "\n";
    return 0;
  }

  // The GUI application is built only after help and version have been answered, so those two
  // never start Qt's GUI.
  QApplication app(argc, argv);
  icq::app::SetUpApplication();

  icq::app::TForm1 form;
  icq::TICQClient& client = form.ICQClient();
  const icq::app::TWizardOptions& options = parsed.Options;
  // The command line's server and proxy replace the form's defaults before the window is shown.
  client.ServerHost = options.ServerHost;
  client.ServerPort = options.ServerPort;
  client.ProxySettings() = options.Proxy;
  form.show();
  return app.exec();
}
