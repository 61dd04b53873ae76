// The stand-in editor names every connection it drops, and why, on its
// standard error; a client that merely closes is not reported.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Harness.h"
#include "ipc/Posix.h"
#include "ipc/Wire.h"

namespace e2e {
namespace {

ipc::posix::Fd connectTo(const std::string& path) {
  ipc::posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const ipc::posix::UnixAddress addr(path);
  if (::connect(fd.get(), addr.get(), addr.size()) != 0) fd.reset();
  return fd;
}

// Waits (bounded) until the peer closes.
void untilClosed(int fd) {
  char buf[256];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

TEST(DropReportTest, EachDroppedConnectionIsNamedWithTheRuleItBroke) {
  EditorProcess editor(readJsonFile(E2E_LEVELS_DIR "/three-rooms.json"));
  ASSERT_TRUE(editor.start());
  {
    // A client that greets and closes is no news.
    ipc::posix::Fd polite = connectTo(editor.dir().socketPath());
    std::vector<std::uint8_t> hello;
    ipc::wire::encodeHello(hello, 0);
    ASSERT_EQ(::send(polite.get(), hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
  }
  ipc::posix::Fd rude = connectTo(editor.dir().socketPath());
  ASSERT_TRUE(rude.valid());
  const std::uint8_t garbage[] = {1, 0, 0, 0};
  ASSERT_EQ(::send(rude.get(), garbage, sizeof garbage, MSG_NOSIGNAL), 4);
  untilClosed(rude.get());
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  const std::string err = editor.standardError();
  // One line, for the rude one alone.
  const std::string rule =
      " dropped: it sent a malformed frame (the frame length is below the header size)\n";
  const std::size_t at = err.find(rule);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t line = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
  EXPECT_EQ(err.compare(line, 20, "jedsim: connection 3"), 0) << err;
  EXPECT_EQ(err.find("dropped"), err.rfind("dropped")) << err;
}

}  // namespace
}  // namespace e2e
