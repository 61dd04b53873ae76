#include <gtest/gtest.h>

#include <string>

#include "ui/ErrorReport.h"

namespace {

TEST(ErrorReport, FullStopOnlyAfterCharactersAboveIt) {
  struct Case {
    const char* description;
    const char* shown;
  };
  // clang-format off
  const Case cases[] = {
      {"", ""},
      {"Member not found", "Member not found."},
      {"Call failed: 42", "Call failed: 42."},
      {"Disconnected.", "Disconnected."},
      {"Wait...", "Wait..."},
      {"Gone!", "Gone!"},           // '!' 0x21 lies below '.'
      {"(host closed)", "(host closed)"},  // ')' 0x29
      {"trailing space ", "trailing space "},
      {"a,b,", "a,b,"},             // ',' 0x2C
      {"dash-", "dash-"},           // '-' 0x2D
      {"slash/", "slash/."},        // "/" 0x2F lies above
      {"colon:", "colon:."},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9."},  // a multi-byte last character
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(ui::errorReportText(c.description), c.shown);
  }
}

// A text too long for a box is cut after a whole character, whatever its
// length in bytes, and marked with an ellipsis; the cut leaves room for the
// ellipsis within the limits. Limits of 10 characters, 3 lines of 4.
TEST(ErrorReport, ABoxShowsALongTextCutAfterAWholeCharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const std::string eight = "aaaaaaaa";
  // clang-format off
  const Case cases[] = {
      {"short", "hello", "hello"},
      {"exactly the limit", eight + "ab", eight + "ab"},
      {"one over", eight + "abc", eight + "a\xE2\x80\xA6"},
      {"1-byte characters at the cut", eight + "bcde", eight + "b\xE2\x80\xA6"},
      {"2-byte characters at the cut", eight + "\xC3\xA9\xC3\xA9\xC3\xA9",
       eight + "\xC3\xA9\xE2\x80\xA6"},
      {"3-byte characters at the cut", eight + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       eight + "\xE2\x82\xAC\xE2\x80\xA6"},
      {"4-byte characters at the cut", eight + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       eight + "\xF0\x9F\x98\x80\xE2\x80\xA6"},
      {"multi-byte characters count once", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"too many lines", "a\nb\nc\nd", "a\nb\nc\xE2\x80\xA6"},
      {"three lines stay", "a\nb\nc", "a\nb\nc"},
      {"a long line wraps into more", "\n\naaaaa", "\n\naaaa\xE2\x80\xA6"},
  };
  // clang-format on
  ui::BoxTextLimits limits;
  limits.characters = 10;
  limits.lines = 3;
  limits.lineCharacters = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::boxText(c.text, limits), c.shown);
  }
}

// The tool's own limits keep a description of thousands of lines, or of
// 100 KB on one line, to a box's worth.
TEST(ErrorReport, TheBoxLimitsHoldAHugeDescriptionToABoxsWorth) {
  const ui::BoxTextLimits limits;
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string oneLine(100 * 1024, 'x');
  for (const std::string& text : {lines, oneLine}) {
    const std::string shown = ui::boxText(text);
    EXPECT_LE(shown.size(), limits.characters + 2);  // the ellipsis is 3 bytes
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
  }
  EXPECT_NE(ui::boxText(lines).find("line 23"), std::string::npos);
  EXPECT_EQ(ui::boxText(lines).find("line 24"), std::string::npos);
}

// A box wraps only between words: a run longer than a line gets breaks, a
// multi-byte character counted once; spaces and line breaks end a run.
TEST(ErrorReport, LongWordsAreBrokenForTheBox) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"short", "abc", "abc"},
      {"a run of exactly a line", "aaaa", "aaaa"},
      {"one over", "aaaaa", "aaaa\na"},
      {"two lines over", "aaaaaaaaa", "aaaa\naaaa\na"},
      {"a space ends a run", "aaaa aaaa", "aaaa aaaa"},
      {"a line break ends a run", "aaaa\naaaa", "aaaa\naaaa"},
      {"2-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9"},
      {"4-byte characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::breakLongWords(c.text, 4), c.shown);
  }
}

}  // namespace
