#include "host/NumberChars.h"

namespace host {

// The Windows build reads the user's locale instead (com/ComLocale.cpp).
NumberChars userNumberChars() {
  return unitedStatesNumberChars();
}

}  // namespace host
