#pragma once

// The reading half of the frame codec, shared by the decoders in Wire.cpp
// and by a server that decodes a call's arguments straight into the slots
// it serves them from (decodeCallInto), so that both read a frame by the
// same rules.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "ipc/Wire.h"

namespace ipc::wire::detail {

template <typename T>
T littleEndian(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k)
      r = static_cast<T>(r << 8 | ((v >> (8 * k)) & 0xFF));
    return r;
  }
  return v;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool u8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) { return fixed(v); }
  bool u32(std::uint32_t& v) { return fixed(v); }
  bool u64(std::uint64_t& v) { return fixed(v); }
  bool bytes(std::size_t n, std::span<const std::uint8_t>& v) {
    if (left() < n) return false;
    v = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool text(std::size_t n, std::string_view& v) {
    std::span<const std::uint8_t> b;
    if (!bytes(n, b)) return false;
    v = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }
  std::size_t left() const { return bytes_.size() - pos_; }

 private:
  template <typename T>
  bool fixed(T& v) {
    if (left() < sizeof v) return false;
    std::memcpy(&v, bytes_.data() + pos_, sizeof v);
    v = littleEndian(v);
    pos_ += sizeof v;
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

inline Fault getText(Reader& r, std::string_view& out) {
  std::uint32_t n = 0;
  if (!r.u32(n)) return Fault::Truncated;
  if (!r.text(n, out)) return Fault::Truncated;
  return validUtf8(out) ? Fault::None : Fault::InvalidUtf8;
}

// `v` is freshly made by the caller (a value in a table just grown, or a
// result just reset), so only the fields of its tag are written here.
// Inlined into the loops over arguments and written-back values, which
// decode little else.
[[gnu::always_inline]] inline Fault getValue(Reader& r, Value& v) {
  std::uint8_t tag = 0;
  if (!r.u8(tag)) return Fault::Truncated;
  switch (static_cast<ValueTag>(tag)) {
    case ValueTag::Empty:
      return Fault::None;
    case ValueTag::Null:
      v.tag = ValueTag::Null;
      return Fault::None;
    case ValueTag::Bool: {
      std::uint8_t b = 0;
      if (!r.u8(b)) return Fault::Truncated;
      if (b > 1) return Fault::BadBoolean;
      v.tag = ValueTag::Bool;  // fields set one by one: a whole temporary would stall on store
                               // forwarding
      v.boolean = b == 1;
      return Fault::None;
    }
    case ValueTag::Int32: {
      std::uint32_t i = 0;
      if (!r.u32(i)) return Fault::Truncated;
      v.tag = ValueTag::Int32;
      v.int32 = static_cast<std::int32_t>(i);
      return Fault::None;
    }
    case ValueTag::Real64: {
      std::uint64_t bits = 0;
      if (!r.u64(bits)) return Fault::Truncated;
      v.tag = ValueTag::Real64;
      v.real = std::bit_cast<double>(bits);
      return Fault::None;
    }
    case ValueTag::Text: {
      v.tag = ValueTag::Text;
      return getText(r, v.text);
    }
    case ValueTag::Object: {
      std::uint32_t h = 0;
      if (!r.u32(h)) return Fault::Truncated;
      v.tag = ValueTag::Object;
      v.handle = h;
      return Fault::None;
    }
  }
  return Fault::UnknownValueTag;
}

// Opens a Call frame and reads it up to its arguments, every field checked.
Fault openCall(std::span<const std::uint8_t> frame, CallHead& head, Reader& args);

// Reads the `argc` arguments that `r` holds and checks that nothing trails
// them. For each: `sink.begin()` answers the value to decode into (freshly
// made: only the fields of its tag are written), and once the argument has
// passed every check `sink.take(i, pass, value)` has it; after a fault in
// an argument begun, `sink.abandon()`.
template <class Sink>
Fault decodeArgs(Reader& r, std::uint16_t argc, Sink& sink) {
  for (std::uint16_t i = 0; i < argc; ++i) {
    std::uint8_t pass = 0;
    if (!r.u8(pass)) return Fault::Truncated;
    if (pass > static_cast<std::uint8_t>(Pass::RefVariant)) return Fault::UnknownPassMode;
    Value& v = sink.begin();
    Fault f = getValue(r, v);
    if (f == Fault::None &&
        ((pass == static_cast<std::uint8_t>(Pass::RefInt32) && v.tag != ValueTag::Int32) ||
         (pass == static_cast<std::uint8_t>(Pass::RefReal64) && v.tag != ValueTag::Real64)))
      f = Fault::RefTypeMismatch;
    if (f != Fault::None) {
      sink.abandon();
      return f;
    }
    sink.take(i, static_cast<Pass>(pass), v);
  }
  if (r.left() != 0) return Fault::TrailingBytes;
  return Fault::None;
}

}  // namespace ipc::wire::detail

namespace ipc::wire {

// A Call frame decoded with decodeCall's checks and verdicts, its arguments
// handed to `sink` as above instead of gathered in a table. A sink sees an
// argument only once it is checked, but the frame may still fail after it:
// what it does with one must wait for None, or be undone.
template <class Sink>
Fault decodeCallInto(std::span<const std::uint8_t> frame, CallHead& head, Sink& sink) {
  detail::Reader r({});
  if (Fault f = detail::openCall(frame, head, r); f != Fault::None) return f;
  return detail::decodeArgs(r, head.argc, sink);
}

}  // namespace ipc::wire
