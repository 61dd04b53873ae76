// The hello decoder: the first frame the server reads from a new peer, before
// it knows anything about it.

#include <cstddef>
#include <cstdint>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame frame) {
  using namespace wire;
  Header header;
  Hello hello;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = decodeHello(frame, header, hello);
    check(meter.stats().count == 0, "decoding a hello allocated");
  }
  checkHeaderVerdict(frame, FrameType::Hello, f);
  if (f != Fault::None) return;

  check(header.type == FrameType::Hello && header.length == frame.size(),
        "the hello header does not describe the frame");
  // The decoder leaves the version to the server (which answers an unknown
  // one with an error reply), so compare with the version put back.
  Bytes out;
  check(encodeHello(out, header.seq, hello.features) == Fault::None,
        "a decoded hello cannot be encoded again");
  out[kHeaderSize + 4] = static_cast<std::uint8_t>(hello.version);
  out[kHeaderSize + 5] = static_cast<std::uint8_t>(hello.version >> 8);
  check(sameBytes(out, frame), "a decoded hello encodes to other bytes");

  checkExactEnd(frame, [](Frame changed) {
    Header h;
    Hello x;
    return decodeHello(changed, h, x);
  });
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
