#include <gtest/gtest.h>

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

}  // namespace
