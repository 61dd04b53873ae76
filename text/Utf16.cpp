/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. The public functions forward
 * to two templates, so char16_t and the 16-bit wchar_t share one implementation: encode reads
 * sequences through decodeUtf8 and writes units, decode joins pairs and writes bytes through
 * appendUtf8. The two byte helpers let surrogates through; the templates decide by mode whether to
 * refuse them.
 */
#include "text/Utf16.h"

#include <cstdint>

namespace text {
namespace {

constexpr std::uint32_t kHighFirst = 0xD800, kLowFirst = 0xDC00, kLowEnd = 0xE000;

bool isHigh(std::uint32_t u) {
  return u >= kHighFirst && u < kLowFirst;
}
bool isLow(std::uint32_t u) {
  return u >= kLowFirst && u < kLowEnd;
}
bool isSurrogate(std::uint32_t u) {
  return u >= kHighFirst && u < kLowEnd;
}

// Does no checking: a lone surrogate takes the three-byte branch, so 0xD800 becomes ED A0 80.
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

// The code point of the sequence at `at`, and its length; false for bytes
// that are no sequence, or an overlong one, or past U+10FFFF.
bool decodeUtf8(std::string_view s, std::size_t at, std::uint32_t& cp, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    length = 1, cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    return false;
  }
  // Needs at < s.size(), which encode's loop ensures; the subtraction then cannot wrap.
  if (length > s.size() - at) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[at + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below 0x80.
  return cp >= minimum && cp <= 0x10FFFF;
}

template <class Unit>
std::optional<std::basic_string<Unit>> encode(std::string_view s, Mode mode) {
  std::basic_string<Unit> out;
  // Enough for any input, since a sequence of n bytes yields at most n units.
  out.reserve(s.size());
  bool afterHigh = false;  // the last unit written is a lone high surrogate
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    std::size_t length = 0;
    if (!decodeUtf8(s, i, cp, length)) return std::nullopt;
    // In Lossless, ED A0 BD ED B8 80 stops here: its units D83D DE00 would equal those of F0 9F 98
    // 80.
    if (isSurrogate(cp) && (mode == Mode::WellFormed || (afterHigh && isLow(cp))))
      return std::nullopt;
    // Must precede the subtraction below, which would turn U+1D800 into 0xD800, a false high
    // surrogate.
    afterHigh = isHigh(cp);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<Unit>(kHighFirst + (cp >> 10)));
      out.push_back(static_cast<Unit>(kLowFirst + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(cp));
    }
    i += length;
  }
  return out;
}

template <class Unit>
std::optional<std::string> decode(std::basic_string_view<Unit> s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(s[i]);
    // Pairs are tried first, so in either mode only a surrogate without its partner reaches the
    // next branch.
    if (isHigh(u) && i + 1 < s.size() && isLow(static_cast<std::uint32_t>(s[i + 1]))) {
      appendUtf8(out, 0x10000 + ((u - kHighFirst) << 10) +
                          (static_cast<std::uint32_t>(s[i + 1]) - kLowFirst));
      // The low half is already consumed; the loop's own step passes the high one.
      ++i;
    } else if (isSurrogate(u) && mode == Mode::WellFormed) {
      return std::nullopt;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::optional<std::u16string> toUtf16(std::string_view utf8, Mode mode) {
  return encode<char16_t>(utf8, mode);
}

std::optional<std::string> toUtf8(std::u16string_view utf16, Mode mode) {
  return decode(utf16, mode);
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the platform's wide text is UTF-16");

std::optional<std::wstring> toWide(std::string_view utf8, Mode mode) {
  return encode<wchar_t>(utf8, mode);
}

std::optional<std::string> toUtf8(std::wstring_view wide, Mode mode) {
  return decode(wide, mode);
}
#endif

}  // namespace text
