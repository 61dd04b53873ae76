#pragma once

#include <QLocale>

namespace ui {

// The user's locale for numbers as the environment names it now: LC_ALL,
// else LC_NUMERIC, else LANG, the order the C library takes them in; Qt's
// system locale where none is set. QLocale::system() reads the same names
// once, when Qt starts, and keeps that answer through a locale change: this
// reads them again each time.
QLocale userNumericLocale();

}  // namespace ui
