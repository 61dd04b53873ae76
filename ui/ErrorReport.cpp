#include "ui/ErrorReport.h"

namespace ui {

std::string errorReportText(std::string_view description) {
  std::string text(description);
  // Compared as unsigned codes, so the last byte of a multi-byte character
  // counts as a character above ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The first byte of a UTF-8 character (or a stray byte), not one that
// continues the character before it.
bool startsCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// The characters and box lines of a text, as it grows a character at a time.
struct Measure {
  std::size_t characters = 0;
  std::size_t lines = 1;
  std::size_t column = 0;

  // The measure with one more character, `first` its first byte.
  Measure with(char first, const BoxTextLimits& limits) const {
    Measure next = *this;
    ++next.characters;
    if (first == '\n') {
      ++next.lines;
      next.column = 0;
    } else if (column == limits.lineCharacters) {
      ++next.lines;
      next.column = 1;
    } else {
      ++next.column;
    }
    return next;
  }
  bool within(std::size_t characterLimit, const BoxTextLimits& limits) const {
    return characters <= characterLimit && lines <= limits.lines;
  }
};

}  // namespace

std::string boxText(std::string_view text, const BoxTextLimits& limits) {
  Measure whole;
  for (char byte : text) {
    if (startsCharacter(byte)) whole = whole.with(byte, limits);
  }
  if (whole.within(limits.characters, limits)) return std::string(text);

  // The ellipsis takes one character of the room.
  const std::size_t room = limits.characters > 0 ? limits.characters - 1 : 0;
  Measure kept;
  std::size_t cut = 0;
  for (; cut < text.size(); ++cut) {
    if (!startsCharacter(text[cut])) continue;
    const Measure next = kept.with(text[cut], limits);
    if (!next.within(room, limits)) break;
    kept = next;
  }
  std::string shown(text.substr(0, cut));
  shown += kEllipsis;
  return shown;
}

std::string breakLongWords(std::string_view text, std::size_t longest) {
  std::string broken;
  broken.reserve(text.size());
  std::size_t run = 0;
  for (char byte : text) {
    if (startsCharacter(byte)) {
      if (byte == ' ' || byte == '\n' || byte == '\t') {
        run = 0;
      } else if (run == longest) {
        broken += '\n';
        run = 1;
      } else {
        ++run;
      }
    }
    broken += byte;
  }
  return broken;
}

}  // namespace ui
