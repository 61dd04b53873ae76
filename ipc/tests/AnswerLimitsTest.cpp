// Answers at the transport's limits: a host description longer than the
// limit arrives cut on a character boundary wherever a multi-byte character
// spans the limit, and the objects entered for an answer that then cannot be
// sent leave the handle table with it.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/Dispatch.h"
#include "host/Object.h"
#include "host/tests/Support.h"
#include "ipc/CallServer.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Object;
using host::Variant;

// ---- a description longer than the limit --------------------------------------

class LongDescription : public ::testing::TestWithParam<Path> {};

TEST_P(LongDescription, IsCutBeforeACharacterThatSpansTheLimit) {
  struct Case {
    const char* character;
    std::size_t inside;  // how many of its bytes fall within the limit
  };
  // Every position of the limit inside a 2-, 3- and 4-byte character, and
  // the two edges: the character just after the limit, and ending at it.
  const std::string chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::vector<Case> cases;
  for (const std::string& ch : chars)
    for (std::size_t k = 0; k <= ch.size(); ++k) cases.push_back({ch.c_str(), k});

  TempDir dir;
  ServerThread server(dir.path(), serverOptions(GetParam()));
  ClientOptions options = clientOptions(dir.path(), GetParam());
  options.replyTimeout = std::chrono::milliseconds(20000);  // a lost answer fails, not hangs
  Object app(connectRegistered("JED.App", options));
  for (const Case& c : cases) {
    const std::string ch = c.character;
    SCOPED_TRACE(std::to_string(ch.size()) + "-byte character, " + std::to_string(c.inside) +
                 " of its bytes within the limit");
    const std::size_t at = kMaxDescription - c.inside;  // where the character starts
    const std::string description = std::string(at, 'a') + ch + "tail";
    const std::string expected =
        description.substr(0, c.inside == ch.size() ? kMaxDescription : at);
    EXPECT_EQ(errorOf([&] { app.call("Fail", description); }), expected);
  }
  // Still connected: the cut answers were answers, not broken frames.
  EXPECT_EQ(app.call("Echo", 1), Variant(1));
  EXPECT_EQ(server.ends().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, LongDescription,
                         ::testing::Values(Path::Socket, Path::SharedMemory), pathName);

// ---- the objects of an answer that cannot be sent --------------------------------

// Answers `result` and writes written[i] into its i-th argument, passed as
// a variant by reference.
class Answerer final : public host::Dispatch {
 public:
  host::DispId lookup(std::string_view) override { return 1; }
  host::Variant invoke(host::DispId, std::string_view, host::CallKind,
                       std::span<host::Variant> args) override {
    for (std::size_t i = 0; i < args.size() && i < written.size(); ++i)
      args[i].refVariant() = written[i];
    return result;
  }
  host::Variant result;
  std::vector<host::Variant> written;
};

TEST(UnsendableAnswer, LeavesNoneOfTheObjectsEnteredForIt) {
  using Plain = host::testing::NothingObject;
  // In the table, kObject stands for a fresh object of the editor's.
  const Variant kObject("(an object)");
  const Variant huge(std::string(wire::kMaxFrame, 'x'));
  const Variant odd = Variant::int16(3);
  struct Case {
    const char* name;
    Variant result;
    std::vector<Variant> written;
  };
  const Case cases[] = {
      {"an object answered, a written value too large for a frame", kObject, {huge}},
      {"an object answered, a written value of a kind the wire has not", kObject, {odd}},
      {"objects written back before a value that cannot go", Variant(1), {kObject, kObject, odd}},
      {"an object written back, the result too large for a frame", huge, {kObject}},
      {"objects written back, the result of a kind the wire has not", odd, {kObject, kObject}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::weak_ptr<host::Dispatch>> objects;
    const auto made = [&](const Variant& v) {
      if (v != kObject) return v;
      auto obj = std::make_shared<Plain>();
      objects.push_back(obj);
      return Variant(host::ObjectRef(std::move(obj)));
    };
    std::atomic<std::size_t> handles{0};
    CallServer server(handles);
    auto answerer = std::make_shared<Answerer>();
    const std::uint32_t root = server.addRoot(answerer);
    answerer->result = made(c.result);
    for (const Variant& w : c.written) answerer->written.push_back(made(w));
    const std::vector<wire::Arg> args(c.written.size(), wire::Arg{wire::Pass::RefVariant, {}});

    std::vector<std::uint8_t> out;
    server.serve(callFrame(1, root, "Answer", args), out);
    wire::Reply reply;
    ASSERT_EQ(wire::decodeReply(out, reply), wire::Fault::None);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(std::string(reply.error).rfind("the answer of Answer cannot be sent: ", 0), 0u)
        << reply.error;
    EXPECT_EQ(handles.load(), 1u);  // the root alone
    // Nothing else holds them once the host has let go of its copies.
    answerer->result = Variant();
    answerer->written.clear();
    for (const auto& o : objects) EXPECT_TRUE(o.expired());
  }
}

}  // namespace
}  // namespace ipc::test
