#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// Text between the level model (UTF-8) and the platform (UTF-16). Neither
// direction substitutes anything: text that is not valid in its encoding
// gives nothing, so no caller's text is changed on the way.
namespace jedsim::com {

std::optional<std::string> toUtf8(std::wstring_view text);
std::optional<std::wstring> toWide(std::string_view text);

// A new BSTR of the text, or nullptr when it is not valid UTF-8 (or memory
// runs out).
BSTR newBstr(std::string_view text);

}  // namespace jedsim::com
