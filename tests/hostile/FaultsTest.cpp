/*
 * Feeds command lines to takeFaults and puts the parsed record to decide and delayOf, with call
 * numbers written by hand instead of counted by a running server. One test covers which fault a
 * call meets, one delays and the switch without a value, one the error texts of refused switches,
 * and the last the size and layout of longDescription. The tests share no state, and most walk a
 * table of cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Faults.h"

namespace hostile {
namespace {

// What the hostile editor's tests rely on: the fault lands on the call
// they name and no other.
TEST(HostileFaults, EachCallMeetsTheFaultChosenForIt) {
  // Plain arguments stand before and after the fault switches, to show that parsing picks the
  // faults out of the middle. The values include the largest 32-bit integer, a negative one and a
  // text with its own '='.
  std::vector<std::string> args = {"level.json",
                                   "--hang-at",
                                   "7",
                                   "--hang-in",
                                   "addsector",
                                   "--hang-in",
                                   "MapMode#3",
                                   "--answer",
                                   "NMultiSelected#2=2147483647",
                                   "--answer",
                                   "Version=-5",
                                   "--fail",
                                   "GetSelectedSC=no=way",
                                   "--die-at",
                                   "9",
                                   "--save",
                                   "out.json"};
  std::string error;
  const auto faults = takeFaults(args, error);
  ASSERT_TRUE(faults) << error;
  // The stand-in's own switches are left, in order.
  EXPECT_EQ(args, (std::vector<std::string>{"level.json", "--save", "out.json"}));

  struct Case {
    const char* member;
    std::uint64_t call, memberCall;
    Act act;
    std::int32_t value;
    const char* description;
  };
  // decide() trusts the numbers it is given, so rows need not form one consistent sequence.
  // "NMULTISELECTED" passes because it is the first call and the switch names the second, not
  // because of its case. "NMultiSelect" shows that a prefix is no match. "Level" has no switch of
  // its own and hangs purely because it is call 7. "AddSector" at call 9 matches a hang as well,
  // so it proves the precedence of dying.
  const Case cases[] = {
      {"Version", 1, 1, Act::Answer, -5, nullptr},
      {"Version", 2, 2, Act::Answer, -5, nullptr},
      {"NMULTISELECTED", 3, 1, Act::Pass, 0, nullptr},
      {"NMultiSelected", 4, 2, Act::Answer, 2147483647, nullptr},
      {"NMultiSelected", 5, 3, Act::Pass, 0, nullptr},
      {"NMultiSelect", 6, 2, Act::Pass, 0, nullptr},
      {"AddSector", 8, 1, Act::Hang, 0, nullptr},
      {"MapMode", 10, 2, Act::Pass, 0, nullptr},
      {"mapmode", 11, 3, Act::Hang, 0, nullptr},
      {"MapMode", 12, 4, Act::Pass, 0, nullptr},
      {"GetSelectedSC", 13, 5, Act::Fail, 0, "no=way"},
      {"Level", 6, 1, Act::Pass, 0, nullptr},
      {"Level", 7, 2, Act::Hang, 0, nullptr},
      // Dying comes before every other fault of the call.
      {"AddSector", 9, 2, Act::Die, 0, nullptr},
      {"", 14, 1, Act::Pass, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " at call " + std::to_string(c.call) + ", its " +
                 std::to_string(c.memberCall));
    const Verdict v = decide(*faults, c.member, c.call, c.memberCall);
    EXPECT_EQ(v.act, c.act);
    if (c.act == Act::Answer) {
      EXPECT_EQ(v.value, c.value);
    }
    if (c.description) {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(v.description, nullptr);
      EXPECT_EQ(*v.description, c.description);
    }
  }
}

// A slow call is slow only where named, and is then served as any other.
TEST(HostileFaults, OnlyTheNamedCallsAreSlowAndNeverServingIsASwitchOfItsOwn) {
  // "Version" is slowed on every call and also hangs on its second, while "GetSector" is slowed on
  // its second only; --never-serve sits between them and must not swallow the argument after it.
  std::vector<std::string> args = {"--slow",         "Version=3000",  "level.json", "--slow",
                                   "GetSector#2=50", "--never-serve", "--hang-in",  "Version#2",
                                   "--save",         "out.json"};
  std::string error;
  const auto faults = takeFaults(args, error);
  ASSERT_TRUE(faults) << error;
  EXPECT_EQ(args, (std::vector<std::string>{"level.json", "--save", "out.json"}));
  EXPECT_TRUE(faults->neverServe);
  EXPECT_EQ(delayOf(*faults, "version", 1), 3000u);
  EXPECT_EQ(delayOf(*faults, "Version", 2), 3000u);
  EXPECT_EQ(decide(*faults, "Version", 1, 1).act, Act::Pass);
  // The same call that delayOf() gives 3000 ms is a hang here: the delay neither replaces nor
  // hides the fault.
  EXPECT_EQ(decide(*faults, "Version", 2, 2).act, Act::Hang);
  EXPECT_EQ(delayOf(*faults, "GetSector", 1), 0u);
  EXPECT_EQ(delayOf(*faults, "GetSector", 2), 50u);
  EXPECT_EQ(delayOf(*faults, "Level", 1), 0u);

  std::vector<std::string> plain = {"level.json"};
  // Reusing `error` is fine, since takeFaults leaves it alone on success.
  const auto none = takeFaults(plain, error);
  ASSERT_TRUE(none) << error;
  EXPECT_FALSE(none->neverServe);
  EXPECT_EQ(delayOf(*none, "Version", 1), 0u);
}

TEST(HostileFaults, ABadSwitchValueIsRefusedWithItsName) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Each row breaks one rule: a call number of 0, trailing characters, a missing '=', an empty
  // member name, a K that is 0 or no number, a value one above the 32-bit maximum, a negative
  // delay. "--die-when" comes last on its line and so gets the other message, the one for a
  // missing value.
  const Case cases[] = {
      {{"--hang-at", "0"}, "--hang-at: not a valid value: \"0\""},
      {{"--die-at", "3x"}, "--die-at: not a valid value: \"3x\""},
      {{"--answer", "Version"}, "--answer: not a valid value: \"Version\""},
      {{"--answer", "=4"}, "--answer: not a valid value: \"=4\""},
      {{"--hang-in", "Version#0"}, "--hang-in: not a valid value: \"Version#0\""},
      {{"--hang-in", "#2"}, "--hang-in: not a valid value: \"#2\""},
      {{"--fail", "Version#x=oops"}, "--fail: not a valid value: \"Version#x=oops\""},
      {{"--answer", "Version=2147483648"}, "--answer: not a valid value: \"Version=2147483648\""},
      {{"--fail-long", "Version=lots"}, "--fail-long: not a valid value: \"Version=lots\""},
      {{"level.json", "--die-when"}, "--die-when needs a value"},
      {{"--slow", "Version=-1"}, "--slow: not a valid value: \"Version=-1\""},
      {{"--slow", "Version"}, "--slow: not a valid value: \"Version\""},
  };
  for (const Case& c : cases) {
    // takeFaults needs a vector it may modify, and the table is const.
    std::vector<std::string> args = c.args;
    std::string error;
    EXPECT_FALSE(takeFaults(args, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(HostileFaults, ALongDescriptionHasExactlyItsSizeInItsShape) {
  struct Case {
    std::size_t bytes, lineLength;
    std::size_t lineBreaks;
  };
  // 130 bytes are two full lines of 64 plus 2 bytes of a third, hence two breaks; 5 bytes end
  // inside the first line, before its break.
  const Case cases[] = {
      {100 * 1024, 64, 1600},  // 102400 / 64 lines, each ending in its break
      {100 * 1024, 0, 0},
      {130, 64, 2},
      {5, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, lines of " + std::to_string(c.lineLength));
    const std::string text = longDescription(c.bytes, c.lineLength);
    EXPECT_EQ(text.size(), c.bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.lineBreaks);
    if (c.lineLength == 0) {
      // A word with its space takes at most 10 bytes at this size, so 102400 bytes hold over 10000
      // spaces; the bound only has to tell words from one unbroken run.
      EXPECT_GT(std::count(text.begin(), text.end(), ' '), 1000);
    }
  }
  // The first line fills offsets 0 to 62 with its break at 63, so the second starts at 64. This
  // pins the break as part of the 64, which the counts above alone would not show.
  const std::string lines = longDescription(130, 64);
  EXPECT_EQ(lines.find('\n'), 63u);
  EXPECT_EQ(lines.substr(0, 8), "line 1: ");
  EXPECT_EQ(lines.substr(64, 8), "line 2: ");
}

}  // namespace
}  // namespace hostile
