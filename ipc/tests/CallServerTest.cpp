// The call server keeps its argument variants from one call to the next so
// that a call of the same shape builds none, but nothing an argument held
// may outlive the call: an object released by the client is gone from the
// editor at once, whichever way it was passed or came back.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/tests/Support.h"
#include "ipc/CallServer.h"
#include "ipc/MemberMemo.h"
#include "ipc/tests/TestSupport.h"

namespace ipc::test {
namespace {

using host::Variant;

using Plain = host::testing::NothingObject;

// "Give" leaves the object it holds in its by-reference argument, "Take"
// is handed an object by value, "Keep" leaves a text in its by-value
// argument; each answers nothing else.
class Stash final : public host::Dispatch {
 public:
  host::DispId lookup(std::string_view member) override {
    if (member == "Give") return 1;
    if (member == "Take") return 2;
    return 3;
  }
  host::Variant invoke(host::DispId id, std::string_view, host::CallKind,
                       std::span<host::Variant> args) override {
    if (id == 1) args[0].refVariant() = Variant(std::move(held));
    if (id == 3) args[0] = Variant(std::move(held));
    return {};
  }
  host::ObjectRef held;
};

class CallServerKeeps : public ::testing::Test {
 protected:
  CallServerKeeps() { root = server.addRoot(stash); }

  // The handle of the object Give answered through its argument.
  std::uint32_t give(host::ObjectRef obj) {
    stash->held = std::move(obj);
    const auto out = serve(callFrame(++seq, root, "Give", {{wire::Pass::RefVariant, {}}}));
    wire::Reply reply;
    EXPECT_EQ(wire::decodeReply(out, reply), wire::Fault::None);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.written.size(), 1u);
    return reply.written.empty() ? 0 : reply.written[0].handle;
  }
  std::vector<std::uint8_t> serve(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> out;
    server.serve(frame, out);
    return out;
  }
  void release(std::uint32_t handle) {
    std::vector<std::uint8_t> frame;
    const std::uint32_t ids[] = {handle};
    wire::encodeRelease(frame, 0, ids);
    EXPECT_TRUE(serve(frame).empty());
  }

  std::atomic<std::size_t> handles{0};
  CallServer server{handles};
  std::shared_ptr<Stash> stash = std::make_shared<Stash>();
  std::uint32_t root = 0;
  std::uint32_t seq = 0;
};

TEST_F(CallServerKeeps, NoObjectThatCameBackThroughAReferenceOnceReleased) {
  auto obj = std::make_shared<Plain>();
  const std::weak_ptr<Plain> watch = obj;
  const std::uint32_t h = give(std::move(obj));
  ASSERT_NE(h, 0u);
  // A call of another shape in between, with no variant by reference.
  serve(callFrame(++seq, root, "Other", {{wire::Pass::Value, wire::Value::ofInt(1)}}));
  release(h);
  EXPECT_TRUE(watch.expired());
}

TEST_F(CallServerKeeps, NoObjectPassedByValueOnceReleased) {
  auto obj = std::make_shared<Plain>();
  const std::weak_ptr<Plain> watch = obj;
  const std::uint32_t h = give(std::move(obj));
  serve(callFrame(++seq, root, "Take", {{wire::Pass::Value, wire::Value::ofObject(h)}}));
  release(h);
  EXPECT_TRUE(watch.expired());
}

TEST_F(CallServerKeeps, NoObjectTheHostLeftInAnArgumentPassedByValue) {
  auto obj = std::make_shared<Plain>();
  const std::weak_ptr<Plain> watch = obj;
  stash->held = std::move(obj);
  serve(callFrame(++seq, root, "Keep", {{wire::Pass::Value, wire::Value::ofInt(1)}}));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(handles.load(), 1u);  // the root alone
}

}  // namespace
}  // namespace ipc::test

namespace ipc::test {
namespace {

// Answers its own id for every name it knows (as objects of one class but
// different kinds do) and counts its lookups; "Missing" is unknown.
class Named final : public host::Dispatch {
 public:
  explicit Named(host::DispId id, int* lookups) : id_(id), lookups_(lookups) {}
  host::DispId lookup(std::string_view member) override {
    ++*lookups_;
    if (member == "Missing") throw host::HostError("unknown member Missing");
    return id_ + static_cast<host::DispId>(member.size());
  }
  host::Variant invoke(host::DispId, std::string_view, host::CallKind,
                       std::span<host::Variant>) override {
    return {};
  }

 private:
  host::DispId id_;
  int* lookups_;
};

TEST(MemberMemo, ANameIsLookedUpOncePerObjectAndNeverAnsweredForAnother) {
  int lookups = 0;
  MemberMemo memo;
  const auto a = std::make_shared<Named>(100, &lookups);
  const auto b = std::make_shared<Named>(200, &lookups);
  EXPECT_EQ(memo.lookup(a, "Get"), 103);
  EXPECT_EQ(memo.lookup(a, "Get"), 103);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(memo.lookup(b, "Get"), 203);  // the same name on another object
  EXPECT_EQ(memo.lookup(a, "Put"), 103);  // another name of the same length
  EXPECT_EQ(memo.lookup(a, "Gets"), 104);
  EXPECT_EQ(lookups, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(memo.lookup(a, "Get"), 103);
    EXPECT_EQ(memo.lookup(b, "Get"), 203);
    EXPECT_EQ(memo.lookup(a, "Gets"), 104);
  }
  EXPECT_EQ(lookups, 4);
  // Many more pairs than it keeps: each still answered right.
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(memo.lookup(a, std::string(static_cast<std::size_t>(i + 1), 'x')), 100 + i + 1);
  EXPECT_EQ(memo.lookup(a, "Get"), 103);
  // An unknown name fails every time, as the object says.
  const int before = lookups;
  EXPECT_THROW(memo.lookup(a, "Missing"), host::HostError);
  EXPECT_THROW(memo.lookup(a, "Missing"), host::HostError);
  EXPECT_EQ(lookups, before + 2);
}

TEST(MemberMemo, ANewObjectWhereADeadOneLivedIsLookedUpAfresh) {
  // Both objects are made in the same storage, so they share an address.
  alignas(Named) unsigned char storage[sizeof(Named)];
  int lookups = 0;
  MemberMemo memo;
  const auto make = [&](host::DispId id) {
    return host::ObjectRef(new (storage) Named(id, &lookups),
                           [](host::Dispatch* d) { d->~Dispatch(); });
  };
  host::ObjectRef first = make(100);
  EXPECT_EQ(memo.lookup(first, "Get"), 103);
  first.reset();
  const host::ObjectRef second = make(500);
  EXPECT_EQ(memo.lookup(second, "Get"), 503);
  EXPECT_EQ(lookups, 2);
}

}  // namespace
}  // namespace ipc::test
