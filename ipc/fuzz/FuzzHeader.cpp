// The header check both ends run on a byte stream as it arrives, before they
// know a frame is complete. Its verdict may only ever go from "need more" to
// a final one as bytes arrive, and the length is judged on four bytes alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

void run(Frame bytes) {
  using namespace wire;
  Header h;
  Fault f = Fault::None;
  {
    AllocMeter meter;
    f = peekHeader(bytes, h);
    check(meter.stats().count == 0, "peeking at a header allocated");
  }
  check(f == Fault::None || f == Fault::NeedMore || f == Fault::LengthBelowHeader ||
            f == Fault::LengthAboveMaximum || f == Fault::UnknownFrameType ||
            f == Fault::ReservedBits,
        "peekHeader answered a fault that is not about the header");
  if (bytes.size() < 4)
    check(f == Fault::NeedMore, "peekHeader decided before the length had arrived");
  if (bytes.size() >= kHeaderSize)
    check(f != Fault::NeedMore, "peekHeader wanted more bytes with a whole header there");
  if (f == Fault::None) {
    check(h.length >= kHeaderSize && h.length <= kMaxFrame, "an accepted length is out of range");
    check(h.type >= FrameType::Hello && h.type <= FrameType::Release,
          "an accepted frame type is unknown");
    const std::uint32_t seq = std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8 |
                              std::uint32_t{bytes[10]} << 16 | std::uint32_t{bytes[11]} << 24;
    check(h.seq == seq, "the sequence number is not the one in the header");
  }

  if (bytes.size() >= 4) {
    const std::uint32_t length = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                 std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    if (length < kHeaderSize)
      check(f == Fault::LengthBelowHeader, "a short length was not refused on its own");
    if (length > kMaxFrame)
      check(f == Fault::LengthAboveMaximum, "an oversized length was not refused on its own");
    if (length >= kHeaderSize && length <= kMaxFrame && bytes.size() < kHeaderSize)
      check(f == Fault::NeedMore,
            "peekHeader decided on a partial header with an acceptable length");
  }

  // Feed the same bytes as a stream delivers them: every prefix either needs
  // more or already has the final verdict, and bytes after the header never
  // change it.
  const std::size_t upto = std::min(bytes.size(), kHeaderSize + 1);
  bool decided = false;
  for (std::size_t n = 0; n <= upto; ++n) {
    Header p;
    const Fault g = peekHeader(bytes.first(n), p);
    if (g == Fault::NeedMore) {
      check(!decided, "a header verdict went back to needing more bytes");
      continue;
    }
    decided = true;
    check(g == f, "a prefix of the stream got another verdict than the whole");
    if (g == Fault::None)
      check(p.length == h.length && p.type == h.type && p.seq == h.seq,
            "a prefix read another header");
  }
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
