#pragma once

#include <string>
#include <string_view>

namespace ui {

// The text of the default error report for a failure's description: a full
// stop is added when the text is not empty and its last character's code lies
// above that of "." (letters, digits, most punctuation after it); text ending
// in ".", "!", ")" or a space is shown as it is.
std::string errorReportText(std::string_view description);

}  // namespace ui
