// The call decoder: what the server runs on every frame a client sends after
// the handshake, so every byte here is under a possibly hostile peer's control.

#include <cstddef>
#include <cstdint>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame frame) {
  using namespace wire;
  Call call;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = decodeCall(frame, call);
    check(meter.stats().largest <= kMaxArgs * sizeof(Arg),
          "a call allocated more than its argument table");
  }
  checkHeaderVerdict(frame, FrameType::Call, f);
  if (f != Fault::None) return;

  check(call.args.size() <= kMaxArgs && call.member.size() <= kMaxNameBytes,
        "a call exceeds the table limits");
  check(within(call.member, frame), "the member name is not a view into the frame");
  for (const Arg& a : call.args)
    check(a.value.tag != ValueTag::Text || within(a.value.text, frame),
          "a text argument is not a view into the frame");

  // A server decodes into the same Call for every frame: once warm, no allocation.
  {
    AllocMeter meter;
    check(decodeCall(frame, call) == Fault::None, "a call decoded once failed the second time");
    check(meter.stats().count == 0, "decoding a call into a warm Call allocated");
  }

  Bytes out;
  check(encodeCall(out, call.seq, call.object, call.kind, call.member, call.args) == Fault::None,
        "a decoded call cannot be encoded again");
  check(sameBytes(out, frame), "a decoded call encodes to other bytes");

  checkExactEnd(frame, [](Frame changed) {
    Call c;
    return decodeCall(changed, c);
  });
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
