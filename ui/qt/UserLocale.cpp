#include "ui/qt/UserLocale.h"

#include <QString>

namespace ui {

QLocale userNumericLocale() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const QString name = qEnvironmentVariable(variable);
    // A name Qt does not know ("xx_YY") reads as the C locale, as it does
    // for the C library.
    if (!name.isEmpty()) return QLocale(name);
  }
  return QLocale::system();
}

}  // namespace ui
