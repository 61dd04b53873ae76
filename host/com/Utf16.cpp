/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, using no state outside the
 * call. Going to UTF-16, the lead byte gives the sequence length, and the finished code point is
 * checked before it is written. Malformed input ends in a HostError, so the caller gets no partial
 * text. The way back accepts whatever units it is given and does not fail on their content.
 */
#include "host/com/Utf16.h"

#include <cstdint>

#include "host/HostError.h"

namespace host::com {
namespace {

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

[[noreturn]] void badText() {
  throw HostError("a text that is not valid UTF-8 cannot be passed to the editor");
}

}  // namespace

// The reserve is enough for the whole result: one to three bytes give one unit and four bytes give
// two.
std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0, minimum = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07u, minimum = 0x10000;
    } else {
      badText();
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end throws
    // instead of reading past the view.
    if (i + length > s.size()) badText();
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (!isContinuation(c)) badText();
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < minimum || cp > 0x10FFFF) badText();
    if (cp >= 0x10000) {
      // For U+1F600, 0xF600 is left, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));  // a lone surrogate too
    }
    i += length;
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint32_t u = s[i];
    // A high surrogate with no low one after it falls through and is encoded alone.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace host::com
