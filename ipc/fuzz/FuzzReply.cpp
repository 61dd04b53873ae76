// The reply decoder: what the client runs on every answer of the editor. The
// client stores written-back values into the caller's variables, so a reply
// that decodes must be exactly what an encoder would have sent.

#include <cstddef>
#include <cstdint>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame frame) {
  using namespace wire;
  Reply reply;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = decodeReply(frame, reply);
    check(meter.stats().largest <= kMaxArgs * sizeof(Value),
          "a reply allocated more than its written-back table");
  }
  checkHeaderVerdict(frame, FrameType::Reply, f);
  if (f != Fault::None) return;

  check(reply.written.size() <= kMaxArgs,
        "a reply carries more written-back values than a call has arguments");
  check(reply.ok || reply.written.empty(), "an error reply carries written-back values");
  check(within(reply.error, frame), "the error text is not a view into the frame");
  check(reply.result.tag != ValueTag::Text || within(reply.result.text, frame),
        "the result text is not a view into the frame");
  for (const Value& v : reply.written)
    check(v.tag != ValueTag::Text || within(v.text, frame),
          "a written-back text is not a view into the frame");

  {
    AllocMeter meter;
    check(decodeReply(frame, reply) == Fault::None, "a reply decoded once failed the second time");
    check(meter.stats().count == 0, "decoding a reply into a warm Reply allocated");
  }

  Bytes out;
  const Fault g = reply.ok ? encodeReply(out, reply.seq, reply.result, reply.written)
                           : encodeErrorReply(out, reply.seq, reply.error);
  check(g == Fault::None, "a decoded reply cannot be encoded again");
  check(sameBytes(out, frame), "a decoded reply encodes to other bytes");

  checkExactEnd(frame, [](Frame changed) {
    Reply r;
    return decodeReply(changed, r);
  });
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
