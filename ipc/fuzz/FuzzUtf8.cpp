// The UTF-8 check every text of every frame goes through, against a decoder
// written the other way round (assemble the code point, then judge it), and
// the repair the server applies to host descriptions before sending them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/Wire.h"
#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {
namespace {

// Length of the well-formed sequence at text[i], or 0.
std::size_t referenceSequenceAt(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<std::uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3Fu);
  }
  static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void run(Frame bytes) {
  using namespace wire;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool valid = true;
  std::string repaired;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = referenceSequenceAt(text, i);
    if (n == 0) {
      valid = false;
      repaired += "\xEF\xBF\xBD";
      ++i;
    } else {
      repaired.append(text.substr(i, n));
      i += n;
    }
  }
  {
    AllocMeter meter;
    check(validUtf8(text) == valid, "validUtf8 disagrees with the reference decoder");
    check(meter.stats().count == 0, "checking UTF-8 allocated");
  }
  const std::string sanitized = sanitizeUtf8(text);
  check(sanitized == repaired, "sanitizeUtf8 repaired differently from the reference");
  check(validUtf8(sanitized), "sanitizeUtf8 left ill-formed text");

  // Through a frame: a sender refuses what a receiver would refuse, and what
  // it sends arrives byte for byte.
  if (text.size() > kMaxFrame - kHeaderSize - 5) return;  // too long for any frame
  Bytes frame;
  const Fault f = encodeErrorReply(frame, 1, text);
  check((f == Fault::None) == valid, "the encoder judged this text differently from validUtf8");
  if (f != Fault::None) return;
  Reply reply;
  check(decodeReply(frame, reply) == Fault::None && !reply.ok && reply.error == text,
        "a text sent in an error reply did not arrive unchanged");
}

}  // namespace
}  // namespace ipc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::fuzz::run({data, size});
  return 0;
}
