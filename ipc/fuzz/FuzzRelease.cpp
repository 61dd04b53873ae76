// The release decoder: one-way frames the server acts on without answering.
// Its count is a u32 the peer chooses; it must only ever select bytes that
// are there, never size anything.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame frame) {
  using namespace wire;
  Release release;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = decodeRelease(frame, release);
    check(meter.stats().count == 0, "decoding a release allocated");
  }
  checkHeaderVerdict(frame, FrameType::Release, f);
  if (f != Fault::None) return;

  check(release.ids.size() % 4 == 0, "the handle list is not whole u32s");
  check(release.ids.size() + kHeaderSize + 4 == frame.size(),
        "the handle list does not fill the body");
  check(release.ids.empty() || release.ids.data() == frame.data() + kHeaderSize + 4,
        "the handle list is not a view into the frame");

  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < release.count(); ++i) ids.push_back(release.id(i));
  Bytes out;
  check(encodeRelease(out, release.seq, ids) == Fault::None,
        "a decoded release cannot be encoded again");
  check(sameBytes(out, frame), "a decoded release encodes to other bytes");

  checkExactEnd(frame, [](Frame changed) {
    Release r;
    return decodeRelease(changed, r);
  });
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
