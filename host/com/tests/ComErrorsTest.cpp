// The platform's own texts for error codes, as its default error report shows
// them. The expected texts are Wine's, in the United States locale the tests
// pin.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/com/ComErrors.h"

namespace {

struct Case {
  unsigned long code;
  const char* message;  // systemMessage
  const char* gone;     // serverGoneText
};

TEST(ComErrors, PlatformTextForACodeWithoutItsLineEndAndFullStop) {
  const std::vector<Case> cases = {
      // RPC_S_SERVER_UNAVAILABLE as an HRESULT: "RPC server unavailable.\r\n".
      {0x800706BA, "RPC server unavailable", "RPC server unavailable"},
      // An apostrophe inside stays; only the end is trimmed.
      {0x800706BF, "RPC call failed and didn't execute", "RPC call failed and didn't execute"},
      {0x80004005, "Call failed", "Call failed"},
      // RPC_E_DISCONNECTED: Wine has no text for it.
      {0x80010108, "", "the editor closed the connection"},
      {0x8ABC0001, "", "the editor closed the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code));
    const long hr = static_cast<long>(c.code);
    EXPECT_EQ(host::com::systemMessage(hr), c.message);
    EXPECT_EQ(host::com::serverGoneText(hr), c.gone);
  }
}

}  // namespace
