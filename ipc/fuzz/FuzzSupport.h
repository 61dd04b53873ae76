#pragma once

// What the decoder fuzz targets share: the invariant check, an allocation
// meter, and small frame helpers. The same sources build the libFuzzer
// programs (clang) and the corpus replay test (any compiler).

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/Wire.h"

namespace ipc::fuzz {

using Bytes = std::vector<std::uint8_t>;
using Frame = std::span<const std::uint8_t>;

// Thrown by check() in the replay build, so that the test can name the corpus
// file; under libFuzzer a broken invariant aborts and the input is kept.
class InvariantBroken : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

void check(bool ok, const char* what);

// Counts what operator new hands out on this thread while a meter is alive.
// The decoders must never let a declared size drive an allocation: what they
// allocate is bounded by the argument tables, whatever the frame declares.
struct AllocStats {
  std::size_t count = 0;
  std::size_t bytes = 0;
  std::size_t largest = 0;
};

class AllocMeter {
 public:
  AllocMeter();
  ~AllocMeter();
  AllocMeter(const AllocMeter&) = delete;
  AllocMeter& operator=(const AllocMeter&) = delete;
  AllocStats stats() const;
};

// The frame with its size changed to `size` (cut, or zero bytes appended) and
// its length field patched to match, so the change reaches the body parser.
Bytes resized(Frame frame, std::size_t size);

bool sameBytes(Frame a, Frame b);
bool sameValue(const wire::Value& a, const wire::Value& b);
// A decoded text must be a view into the frame it came from.
bool within(std::string_view text, Frame frame);

// Every decoder judges the header the same way peekHeader does; checks that
// `got` from a decoder expecting `type` agrees with it, and that a decoder
// never answers with a fault only encoders or stream readers produce.
void checkHeaderVerdict(Frame frame, wire::FrameType type, wire::Fault got);

// A self-delimiting body parses the same up to its end: one byte more must be
// trailing, one byte less must be truncated. `decode` answers a fault.
template <typename Decode>
void checkExactEnd(Frame frame, Decode decode) {
  if (frame.size() < wire::kMaxFrame) {
    const Bytes longer = resized(frame, frame.size() + 1);
    check(decode(Frame(longer)) == wire::Fault::TrailingBytes,
          "a frame with one byte more was not refused as trailing");
  }
  const Bytes shorter = resized(frame, frame.size() - 1);
  check(decode(Frame(shorter)) == wire::Fault::Truncated,
        "a frame with one byte less was not refused as truncated");
}

// "TrailingBytes" for Fault::TrailingBytes; names the seeds' expected verdicts.
std::string faultName(wire::Fault f);

}  // namespace ipc::fuzz
