/*
 * Checks the conversions between UTF-8 and UTF-16 against two tables of texts, running every row
 * under both modes. A row of the first table holds one text in both encodings and is converted
 * each way, so an accepted text is shown to survive the round trip. The second table holds bytes
 * alone and goes only towards UTF-16, where each row must be refused. On Windows the same rows
 * also pass through the wchar_t functions. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/Utf16.h"

namespace {

using text::Mode;

// The bytes of a text, for the failure messages.
std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    // Plain char may be signed, and a byte from 0x80 up would then give a negative index below. As
    // unsigned, 0xC3 gives 12 and 3, written "C3 ".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

// Each text in both encodings, and whether each rule takes it: then both
// directions give exactly the other form, else both refuse it.
TEST(Utf16, EachTextInBothEncodingsUnderEachRule) {
  struct Case {
    const char* what;
    // Strings that carry their length, so that the row with an embedded NUL keeps all three of its
    // units.
    std::string utf8;
    std::u16string utf16;
    // The two differ only in the rows with an unpaired surrogate, which Lossless takes and
    // WellFormed refuses.
    bool lossless, wellFormed;
  };
  // clang-format off
  const Case cases[] = {
      {"empty", "", u"", true, true},
      {"ASCII", "GetSector", u"GetSector", true, true},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true, true},
      {"first of two bytes", "\xC2\x80", u"\u0080", true, true},
      {"two bytes", "caf\xC3\xA9", u"caf\u00E9", true, true},
      {"last of two bytes", "\xDF\xBF", u"\u07FF", true, true},
      {"first of three bytes", "\xE0\xA0\x80", u"\u0800", true, true},
      {"three bytes", "\xE2\x82\xAC 5", u"\u20AC 5", true, true},
      {"last before the surrogates", "\xED\x9F\xBF", u"\uD7FF", true, true},
      {"first after the surrogates", "\xEE\x80\x80", u"\uE000", true, true},
      {"last of three bytes", "\xEF\xBF\xBF", u"\uFFFF", true, true},
      {"first pair", "\xF0\x90\x80\x80", u"\U00010000", true, true},
      {"a pair", "x\xF0\x9F\x98\x80y", u"x\U0001F600y", true, true},
      {"last pair", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true, true},
      {"lone first high surrogate", "\xED\xA0\x80", std::u16string(1, u'\xD800'), true, false},
      {"lone last low surrogate", "\xED\xBF\xBF", std::u16string(1, u'\xDFFF'), true, false},
      {"low before high", "a\xED\xB0\x80\xED\xA0\xBD", std::u16string{u'a', u'\xDC00', u'\xD83D'}, true, false},
      {"high before a letter", "\xED\xA0\xBDx", std::u16string{u'\xD83D', u'x'}, true, false},
      {"high, then a pair", "\xED\xA0\xBD\xF0\x9F\x98\x80", std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, true, false},
      {"high, a letter, then low", "\xED\xA0\xBDx\xED\xB8\x80", std::u16string{u'\xD83D', u'x', u'\xDE00'}, true, false},
      {"a pair, then low", "\xF0\x9F\x98\x80\xED\xB8\x80", std::u16string{u'\xD83D', u'\xDE00', u'\xDE00'}, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const Mode mode : {Mode::Lossless, Mode::WellFormed}) {
      const bool takes = mode == Mode::Lossless ? c.lossless : c.wellFormed;
      SCOPED_TRACE(std::string(c.what) + (mode == Mode::Lossless ? ", lossless" : ", well-formed"));
      const auto utf16 = text::toUtf16(c.utf8, mode);
      const auto utf8 = text::toUtf8(c.utf16, mode);
      // A refusal and an empty text are different results: the "empty" row expects an optional
      // that holds "", so nullopt fails it.
      EXPECT_EQ(utf16, takes ? std::optional(c.utf16) : std::nullopt);
      EXPECT_EQ(utf8, takes ? std::optional(c.utf8) : std::nullopt) << hex(utf8.value_or(""));
#ifdef _WIN32
      // Copied unit by unit, which keeps lone surrogates as they are, since wchar_t has 16 bits
      // here.
      const std::wstring wide(c.utf16.begin(), c.utf16.end());
      EXPECT_EQ(text::toWide(c.utf8, mode), takes ? std::optional(wide) : std::nullopt);
      EXPECT_EQ(text::toUtf8(std::wstring_view(wide), mode),
                takes ? std::optional(c.utf8) : std::nullopt);
#endif
    }
  }
}

// Bytes that are the UTF-8 (or WTF-8) form of no UTF-16 text: both rules
// refuse them rather than guess.
TEST(Utf16, BytesThatAreNoTextAreRefusedUnderEitherRule) {
  struct Case {
    const char* what;
    // Several rows sit right at a limit: C1 BF would decode to 0x7F, which fits one byte, E0 9F BF
    // to 0x7FF, which fits two, F0 8F BF BF to 0xFFFF, which fits three, and F4 90 80 80 to
    // 0x110000, one past the end.
    std::string bytes;
  };
  // clang-format off
  const Case cases[] = {
      {"lone continuation", "\x80"},
      {"lead alone", "\xC3"},
      {"lead at the end", "ab\xC3"},
      {"three bytes cut", "ab\xE2\x82"},
      {"four bytes cut", "\xF0\x9F\x98"},
      {"lead then a letter", "\xE2(\xA1"},
      {"overlong two", "\xC0\xAF"},
      {"overlong two, highest", "\xC1\xBF"},
      {"overlong three", "\xE0\x9F\xBF"},
      {"overlong three, low", "\xE0\x80\xAF"},
      {"overlong four", "\xF0\x8F\xBF\xBF"},
      {"past the last code point", "\xF4\x90\x80\x80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"no lead at all", "\xFF"},
      {"a pair written as two surrogates", "\xED\xA0\xBD\xED\xB8\x80"},
      {"first pair written as two surrogates", "\xED\xA0\x80\xED\xB0\x80"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lossless matters most for the surrogate rows: ED A0 BD (D83D) is taken when it stands alone,
    // yet must be refused when ED B8 80 (DE00) follows, so judging each sequence by itself would
    // not pass.
    for (const Mode mode : {Mode::Lossless, Mode::WellFormed}) {
      EXPECT_EQ(text::toUtf16(c.bytes, mode), std::nullopt) << hex(c.bytes);
#ifdef _WIN32
      EXPECT_EQ(text::toWide(c.bytes, mode), std::nullopt) << hex(c.bytes);
#endif
    }
  }
}

}  // namespace
