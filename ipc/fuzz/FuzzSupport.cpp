/*
 * Gives the fuzz targets one way to stop on a broken invariant, plus the comparisons and frame
 * edits whose results they test. A target passes the fault from its decoder to checkHeaderVerdict,
 * then tests decoded views with within and re-encoded bytes with sameBytes, and each result ends
 * in check. The functions here keep no state between calls.
 */
#include "ipc/fuzz/FuzzSupport.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ipc::fuzz {

// Never returns when ok is false, so the code after a call may rely on the condition.
void check(bool ok, const char* what) {
  if (ok) return;
#ifdef ZIMBREL_FUZZ_REPLAY
  throw InvariantBroken(what);
#else
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
#endif
}

Bytes resized(Frame frame, std::size_t size) {
  Bytes b(frame.begin(), frame.end());
  // Fewer than four bytes leave no room for a length field, so such a result is returned
  // unpatched.
  b.resize(size, 0);
  if (b.size() >= 4) {
    const auto n = static_cast<std::uint32_t>(size);
    // Low byte first: a size of 300 is 0x012C and is stored as 2C 01 00 00.
    for (std::size_t k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(n >> (8 * k));
  }
  return b;
}

bool sameBytes(Frame a, Frame b) {
  // Passing both end iterators makes frames of different length unequal, even if one is a prefix
  // of the other.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool sameValue(const wire::Value& a, const wire::Value& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case wire::ValueTag::Empty:
    case wire::ValueTag::Null:
      return true;
    case wire::ValueTag::Bool:
      return a.boolean == b.boolean;
    case wire::ValueTag::Int32:
      return a.int32 == b.int32;
    case wire::ValueTag::Real64:
      // Compares bits because == would call -0.0 and 0.0 equal and a NaN different from itself.
      return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real);
    case wire::ValueTag::Text:
      return a.text == b.text;
    case wire::ValueTag::Object:
      return a.handle == b.handle;
  }
  return false;
}

bool within(std::string_view text, Frame frame) {
  // An empty text has no bytes to place, so its pointer is not looked at.
  if (text.empty()) return true;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // The size test must come before the subtraction, which would wrap for a text longer than the
  // frame. In a 20-byte frame a 5-byte text may start at offset 15 at the latest.
  return frame.data() != nullptr && p >= frame.data() && text.size() <= frame.size() &&
         p - frame.data() <= static_cast<std::ptrdiff_t>(frame.size() - text.size());
}

void checkHeaderVerdict(Frame frame, wire::FrameType type, wire::Fault got) {
  using wire::Fault;
  check(got != Fault::NeedMore && got != Fault::FrameTooLarge && got != Fault::UnsendableValue,
        "a decoder answered a fault that only readers or encoders produce");
  wire::Header h;
  const Fault peek = wire::peekHeader(frame, h);
  Fault expected = Fault::None;
  // A decoder is handed a whole frame and cannot wait, so NeedMore turns into Truncated. Length is
  // compared before type: a frame that is both too short and of the wrong type must answer
  // Truncated.
  if (peek == Fault::NeedMore)
    expected = Fault::Truncated;
  else if (peek != Fault::None)
    expected = peek;
  else if (h.length > frame.size())
    expected = Fault::Truncated;
  else if (h.length < frame.size())
    expected = Fault::TrailingBytes;
  else if (h.type != type)
    expected = Fault::UnexpectedFrameType;
  // None means only that the header is acceptable; the body may still be at fault, so got is not
  // judged then.
  if (expected != Fault::None)
    check(got == expected, "a decoder judged the header differently from peekHeader");
}

std::string faultName(wire::Fault f) {
  using wire::Fault;
  // A table, not a switch: a fault added to the codec must not break this build.
  // clang-format off
  static constexpr std::pair<Fault, const char*> kNames[] = {
      {Fault::None, "None"},
      {Fault::NeedMore, "NeedMore"},
      {Fault::LengthBelowHeader, "LengthBelowHeader"},
      {Fault::LengthAboveMaximum, "LengthAboveMaximum"},
      {Fault::ReservedBits, "ReservedBits"},
      {Fault::UnknownFrameType, "UnknownFrameType"},
      {Fault::UnexpectedFrameType, "UnexpectedFrameType"},
      {Fault::Truncated, "Truncated"},
      {Fault::TrailingBytes, "TrailingBytes"},
      {Fault::UnknownValueTag, "UnknownValueTag"},
      {Fault::BadBoolean, "BadBoolean"},
      {Fault::InvalidUtf8, "InvalidUtf8"},
      {Fault::UnknownCallKind, "UnknownCallKind"},
      {Fault::UnknownPassMode, "UnknownPassMode"},
      {Fault::RefTypeMismatch, "RefTypeMismatch"},
      {Fault::TooManyArgs, "TooManyArgs"},
      {Fault::NameTooLong, "NameTooLong"},
      {Fault::BadMagic, "BadMagic"},
      {Fault::BadVersion, "BadVersion"},
      {Fault::UnknownStatus, "UnknownStatus"},
      {Fault::FrameTooLarge, "FrameTooLarge"},
      {Fault::UnsendableValue, "UnsendableValue"},
  };
  // clang-format on
  for (const auto& [fault, name] : kNames)
    if (fault == f) return name;
  return "Fault#" + std::to_string(static_cast<int>(f));
}

}  // namespace ipc::fuzz
