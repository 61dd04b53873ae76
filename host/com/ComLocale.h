#pragma once

#include <cstdint>

#include "host/NumberChars.h"

namespace host::com {

// A locale's decimal separator, thousands separator and currency symbol as
// the platform answers them for lcid; whatever it cannot answer stays the
// United States' character.
NumberChars localeNumberChars(std::uint32_t lcid);

}  // namespace host::com
