#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "ui/Shell.h"

namespace ui {

bool DesktopShell::openAddress(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace ui
