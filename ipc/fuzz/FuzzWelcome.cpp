// The welcome decoder: the client's first look at what answered on the
// registered socket.

#include <cstddef>
#include <cstdint>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame frame) {
  using namespace wire;
  Header header;
  Welcome welcome;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = decodeWelcome(frame, header, welcome);
    check(meter.stats().count == 0, "decoding a welcome allocated");
  }
  checkHeaderVerdict(frame, FrameType::Welcome, f);
  if (f != Fault::None) return;

  check(header.type == FrameType::Welcome && header.length == frame.size(),
        "the welcome header does not describe the frame");
  // The client judges the version itself, so compare with the version put back.
  Bytes out;
  check(encodeWelcome(out, header.seq, welcome.pid, welcome.root, welcome.features) == Fault::None,
        "a decoded welcome cannot be encoded again");
  out[kHeaderSize + 4] = static_cast<std::uint8_t>(welcome.version);
  out[kHeaderSize + 5] = static_cast<std::uint8_t>(welcome.version >> 8);
  check(sameBytes(out, frame), "a decoded welcome encodes to other bytes");

  checkExactEnd(frame, [](Frame changed) {
    Header h;
    Welcome x;
    return decodeWelcome(changed, h, x);
  });
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
