/*
 * Checks the UTF-8 and UTF-16 conversions against each other: valid text in both directions,
 * unpaired surrogates, and malformed bytes that must throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/HostError.h"
#include "host/com/Utf16.h"

namespace {

using host::com::toUtf16;
using host::com::toUtf8;

TEST(Utf16, TextRoundTripsBothWays) {
  // clang-format off
  const struct { std::string utf8; std::u16string utf16; } cases[] = {
      {"", u""},
      {"GetSector", u"GetSector"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    EXPECT_EQ(toUtf8(c.utf16), c.utf8);
  }
}

// UTF-16 text may hold a surrogate without its partner; it must come back
// from UTF-8 exactly as it went.
TEST(Utf16, LoneSurrogatesSurviveTheRoundTrip) {
  // The last text holds a low surrogate before a high one, so the two do not form a pair.
  const std::u16string texts[] = {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDFFF'),
                                  std::u16string{u'a', u'\xDC00', u'\xD83D'},
                                  std::u16string{u'\xDE00', u'\xD83D'}};
  for (const std::u16string& t : texts) EXPECT_EQ(toUtf16(toUtf8(t)), t);
  // The surrogate is encoded like any three-byte code point: 0xD800 splits into the bits 1101,
  // 100000 and 000000, giving ED A0 80.
  EXPECT_EQ(toUtf8(std::u16string(1, u'\xD800')), "\xED\xA0\x80");
}

TEST(Utf16, MalformedUtf8IsRefused) {
  // In order: a stray continuation byte, a lead byte alone, two overlong forms of "/", a value of
  // 0x110000 just past the last code point, a byte UTF-8 never uses, and a sequence cut short.
  const std::string bad[] = {"\x80", "\xC3",      "\xC0\xAF", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                             "\xFF", "ab\xE2\x82"};
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    EXPECT_THROW(toUtf16(b), host::HostError);
  }
}

}  // namespace
