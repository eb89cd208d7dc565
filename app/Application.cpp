// The wizard's application name, version and desktop entry.
#include "app/Application.h"

#include "app/WizardTexts.h"
#include "tools/common/CommandLine.h"

#include <QGuiApplication>

namespace icq::app {

void SetUpApplication() {
  QCoreApplication::setApplicationName(QString::fromUtf8(WindowTitle));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(common::ProgramVersion()));
  QGuiApplication::setDesktopFileName(QStringLiteral("caldrin"));
}

}  // namespace icq::app
