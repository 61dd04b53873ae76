// The stand-in editor's command line, as both of its programs read it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jedsim/Options.h"

namespace {

using jedsim::Options;

// The level name sits between switches here, so a bare word counts as the level wherever it
// stands, and each value is taken together with its switch. No switch in the list sets registry,
// so it must stay empty.
TEST(Options, ReadsEverySwitchAroundTheLevel) {
  const std::vector<std::string> args{"--save",    "out.json", "level.json", "--log", "calls.txt",
                                      "--fail-at", "12",       "--exit-at",  "7",     "--view"};
  std::string error;
  const auto o = jedsim::parseOptions(args, error);
  // Stops the test on a refusal, since the checks below read through the result.
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->level, "level.json");
  EXPECT_EQ(o->save, "out.json");
  EXPECT_EQ(o->log, "calls.txt");
  EXPECT_EQ(o->failAt, 12);
  EXPECT_EQ(o->exitAt, 7);
  EXPECT_TRUE(o->view);
  EXPECT_TRUE(o->registry.empty());
}

// Call numbers are 64-bit on every build; a long is 32 bits on Windows.
TEST(Options, CallNumbersBeyondThirtyTwoBits) {
  // 4294967297 is 2^32 + 1, which would come out as 1 if cut to 32 bits. The other number is 2^63
  // - 1, the largest a signed 64-bit integer holds.
  const std::vector<std::string> args{"a.json", "--fail-at", "4294967297", "--exit-at",
                                      "9223372036854775807"};
  std::string error;
  const auto o = jedsim::parseOptions(args, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->failAt, 4294967297LL);
  EXPECT_EQ(o->exitAt, 9223372036854775807LL);
}

TEST(Options, RefusesCommandLinesThatCannotRun) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The expected texts are compared whole, so rewording a message means changing its row. "3x"
  // shows that digits followed by other characters are refused, and 9223372036854775808, one above
  // the largest accepted number, must be refused rather than clamped.
  const std::vector<Case> cases{
      {{}, "no level file"},
      {{"--save", "out.json"}, "no level file"},
      {{"a.json", "b.json"}, "one level file only"},
      {{"a.json", "--save"}, "--save needs a value"},
      {{"a.json", "--fail-at", "0"}, "--fail-at wants a call number from 1 up, not \"0\""},
      {{"a.json", "--exit-at", "3x"}, "--exit-at wants a call number from 1 up, not \"3x\""},
      {{"a.json", "--exit-at", "-2"}, "--exit-at wants a call number from 1 up, not \"-2\""},
      {{"a.json", "--fail-at", "9223372036854775808"},
       "--fail-at wants a call number from 1 up, not \"9223372036854775808\""},
      {{"a.json", "--quiet"}, "unknown option --quiet"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The expected message labels a failure, because the loop runs on through the remaining rows.
    EXPECT_FALSE(jedsim::parseOptions(c.args, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// Help is accepted on its own, although an empty command line is refused for having no level.
TEST(Options, HelpNeedsNoLevel) {
  const std::vector<std::string> args{"--help"};
  std::string error;
  const auto o = jedsim::parseOptions(args, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->help);
}

}  // namespace
