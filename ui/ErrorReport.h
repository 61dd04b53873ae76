#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The text of the default error report for a failure's description: a full
// stop is added when the text is not empty and its last character's code lies
// above that of "." (letters, digits, most punctuation after it); text ending
// in ".", "!", ")" or a space is shown as it is.
std::string errorReportText(std::string_view description);

// How much text a box may show and still fit the work area of the smallest
// screen the tool is used on (800 by 600), title bar and OK button
// included: the boxes wrap their text at half the screen's width, about
// `lineCharacters` characters.
struct BoxTextLimits {
  std::size_t characters = 1200;
  std::size_t lines = 24;
  // A longer line is wrapped and counts once per box line it takes.
  std::size_t lineCharacters = 60;
};

// The text as a box shows it: whole when it keeps within the limits,
// otherwise cut after the last whole UTF-8 character that leaves room for an
// ellipsis ("…") within them, and the ellipsis added. Only the box's copy is
// cut; the text stays whole wherever else it goes.
std::string boxText(std::string_view text, const BoxTextLimits& limits = {});

// The text with a line break put into every run of more than `longest`
// characters that holds no space or line break, so that a box that wraps
// only between words still wraps it within its width.
std::string breakLongWords(std::string_view text,
                           std::size_t longest = BoxTextLimits{}.lineCharacters);

}  // namespace ui
