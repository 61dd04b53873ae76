#pragma once

#include <string>

namespace host {

// The characters a locale writes numbers with, as the platform's automation
// conversions read a text in that locale: UTF-8, each one whole symbol.
struct NumberChars {
  std::string decimal = ".";
  std::string thousands = ",";
  std::string currency = "$";
};

// The United States' characters: what the Linux build reads texts with.
inline NumberChars unitedStatesNumberChars() {
  return {};
}

// The characters of the user's default locale on Windows (read afresh each
// time, so a change in the control panel counts); the United States' elsewhere.
NumberChars userNumberChars();

}  // namespace host
