/*
 * Opens an address through the desktop and reports whether that succeeded.
 */
#include "ui/qt/QtShell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace ui {

bool DesktopShell::openAddress(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace ui
