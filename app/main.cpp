// Entry of caldrin: the command line, then the registration wizard until it closes.
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/WizardTexts.h"
#include "tools/cli/ProxyUrl.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const icq::app::TWizardParse parsed = icq::app::ParseWizardCommandLine(args, icq::cli::ProcessEnvironment);
  if (!parsed.Ok) {
    std::cerr << "caldrin: " << parsed.Error << "\n" << icq::app::WizardUsageText();
    return 2;
  }
  if (parsed.Options.Help) {
    std::cout << icq::app::WizardUsageText();
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(icq::app::WindowTitle));
  QApplication::setApplicationDisplayName(QString::fromUtf8(icq::app::WindowTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("caldrin"));

  icq::app::TForm1 form;
  icq::TICQClient& client = form.ICQClient();
  const icq::app::TWizardOptions& options = parsed.Options;
  client.ServerHost = options.ServerHost;
  client.ServerPort = options.ServerPort;
  icq::cli::ApplyProxy(client, options.Proxy);
  form.show();
  return app.exec();
}
