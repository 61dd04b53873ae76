#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/SharedState.h"

namespace ui {

// The edits the CREATE checks read, in the window's names.
enum class Field { None, N1Box, N2Box, XC1, YC1, ZC1, XC2, YC2, ZC2, SABox, EABox };

// The edits' texts (UTF-8) as they stand when the button is released.
struct FieldTexts {
  std::string N1Box, N2Box, XC1, YC1, ZC1, XC2, YC2, ZC2, SABox, EABox;
};

// The first failed check: the exact message, and the edit that gets the
// focus once the box is closed (Field::None for no focus change).
struct CheckFailure {
  std::string message;
  Field focus = Field::None;
};

// Runs the CREATE checks in their fixed order against the last snapshot's
// counts in `state`, storing each value into `state` as it is read. Returns
// nothing when every check passes. `decimalSeparator` is the user's locale
// decimal character (UTF-8), "." when the locale gives none.
std::optional<CheckFailure> checkParameters(const FieldTexts& texts,
                                            std::string_view decimalSeparator,
                                            engine::SharedState& state);

}  // namespace ui
