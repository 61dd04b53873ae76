/*
 * Builds the seed inputs for the fuzz targets, each paired with the fault its decoder must answer,
 * and can run that decoder on given bytes. Well-formed frames come from the wire encoders, with
 * need throwing if one refuses; malformed ones are edited copies of those frames or are laid out
 * byte by byte with Body. The list is assembled afresh on each call of seeds, target by target,
 * and addFramingCases adds the header faults the frame decoders share. The edits use fixed byte
 * offsets, so a change of frame layout means revising them as well.
 */
#include "ipc/fuzz/Seeds.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ipc::fuzz {
namespace {

using wire::Fault;
using wire::FrameType;
using wire::Pass;
using wire::Value;

// Raw bytes for the malformed cases, which no encoder will produce.
class Body {
 public:
  Body& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Low byte first, and u32 builds on this: u32(0x01020304) appends 04 03 02 01.
  Body& u16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
  }
  Body& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }
  Body& raw(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Writes the true size as a u32 before the bytes. Seeds that need a false count call u32 and raw
  // themselves.
  Body& text(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }
  // A frame of `type` around this body, its length field correct.
  Bytes frame(std::uint8_t type, std::uint32_t seq = 1) const {
    // The header takes 12 bytes: length at 0, type at 4, flags at 5, two reserved bytes at 6 and
    // the sequence number at 8. The length counts the header too, so a 3-byte body declares 15.
    Body b;
    b.u32(static_cast<std::uint32_t>(wire::kHeaderSize + bytes_.size()))
        .u8(type)
        .u8(0)
        .u16(0)
        .u32(seq);
    b.bytes_.insert(b.bytes_.end(), bytes_.begin(), bytes_.end());
    return b.bytes_;
  }
  Bytes frame(FrameType type, std::uint32_t seq = 1) const {
    return frame(static_cast<std::uint8_t>(type), seq);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Works on its own copy, so one valid frame can serve many seeds. An offset past the end throws
// from at instead of writing outside the frame.
Bytes patched(Bytes b, std::size_t at, std::uint8_t v) {
  b.at(at) = v;
  return b;
}

// Changes only what the frame declares, not how many bytes it has. Needs at least four bytes, or
// at throws.
Bytes withLength(Bytes b, std::uint32_t n) {
  for (std::size_t k = 0; k < 4; ++k) b.at(k) = static_cast<std::uint8_t>(n >> (8 * k));
  return b;
}

// Leaves the length field alone, unlike resized, so the frame declares more than it holds. n must
// not exceed the size, or the subtraction wraps.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

// Stops the build of the list, so a frame the encoder refused never becomes a seed.
void need(Fault f) {
  if (f != Fault::None) throw std::logic_error("a seed frame cannot be encoded: " + faultName(f));
}

Bytes call(std::uint32_t seq, host::CallKind kind, std::string_view member,
           std::vector<wire::Arg> args) {
  Bytes out;
  need(wire::encodeCall(out, seq, 1, kind, member, args));
  return out;
}

Bytes reply(std::uint32_t seq, const Value& result, std::vector<Value> written = {}) {
  Bytes out;
  need(wire::encodeReply(out, seq, result, written));
  return out;
}

Bytes errorReply(std::uint32_t seq, std::string_view text) {
  Bytes out;
  need(wire::encodeErrorReply(out, seq, text));
  return out;
}

// The start of a call body up to its argument count.
Body callHead(std::string_view member, std::uint16_t argc, std::uint8_t kind = 1) {
  // Puts the kind at frame offset 16, a reserved byte at 17, the name size at 18 and the name at
  // 20. Nothing compares argc with the arguments appended later, which lets a seed declare more
  // than it carries.
  Body b;
  b.u32(1).u8(kind).u8(0).u16(static_cast<std::uint16_t>(member.size())).raw(member).u16(argc);
  return b;
}

// The explicit length keeps the NUL and the b after it; without it the string would end after the
// a.
const std::string kNul("a\0b", 3);

// The faults every decoder shares, made from a valid frame of its kind and
// one of another kind.
void addFramingCases(std::vector<Seed>& out, const std::string& target, const Bytes& valid,
                     const Bytes& other) {
  const auto add = [&](std::string name, Bytes b, Fault f) {
    out.push_back({target, std::move(name), std::move(b), f});
  };
  add("zero-length", withLength(valid, 0), Fault::LengthBelowHeader);
  // Reuses the full valid frame, so the declared length is the only thing wrong; the length range
  // is judged before the declared length is compared with the real size.
  add("below-header", withLength(valid, wire::kHeaderSize - 1), Fault::LengthBelowHeader);
  add("above-maximum", withLength(valid, wire::kMaxFrame + 1), Fault::LengthAboveMaximum);
  add("length-ffffffff", withLength(valid, 0xFFFFFFFFu), Fault::LengthAboveMaximum);
  add("three-bytes", Bytes(valid.begin(), valid.begin() + 3), Fault::Truncated);
  // The length agrees with the 12 bytes present, so the header passes and the fault has to come
  // from the missing body.
  add("header-only", withLength(Bytes(valid.begin(), valid.begin() + 12), 12), Fault::Truncated);
  // The two truncated seeds reach different checks. Here the length field still counts the lost
  // byte and the header comparison fails; in the next seed the length is patched to match, so the
  // body parser runs out of bytes.
  add("truncated", cut(valid, 1), Fault::Truncated);
  add("truncated-body", resized(valid, valid.size() - 1), Fault::Truncated);
  // The length includes the extra zero byte, so only the body parser can notice that it is left
  // over.
  add("trailing-byte", resized(valid, valid.size() + 1), Fault::TrailingBytes);
  add("unknown-frame-type-0", patched(valid, 4, 0), Fault::UnknownFrameType);
  add("unknown-frame-type-6", patched(valid, 4, 6), Fault::UnknownFrameType);
  // A valid frame in itself, so its type is the only thing the decoder can object to.
  add("wrong-frame-type", other, Fault::UnexpectedFrameType);
  add("flags-set", patched(valid, 5, 1), Fault::ReservedBits);
  // Sets the top bit of the second reserved byte, so a check that read only the first one would
  // miss it.
  add("reserved-set", patched(valid, 7, 0x80), Fault::ReservedBits);
}

}  // namespace

// A seed's target and name become its file path, so they must be unique together. Names used for a
// target here must not repeat those addFramingCases adds for it, such as truncated or flags-set.
std::vector<Seed> seeds() {
  using host::CallKind;
  std::vector<Seed> out;
  const auto add = [&](const char* target, std::string name, Bytes b, Fault f) {
    out.push_back({target, std::move(name), std::move(b), f});
  };

  Bytes hello, welcome, release;
  need(wire::encodeHello(hello, 0));
  need(wire::encodeWelcome(welcome, 0, 4242, 1));
  // A single handle makes the frame 20 bytes: header, count and one u32.
  const std::uint32_t someIds[] = {7};
  need(wire::encodeRelease(release, 0, someIds));
  const Bytes simpleCall = call(1, CallKind::Method, "GetVertex", {{Pass::Value, Value::ofInt(3)}});
  const Bytes simpleReply = reply(1, Value::ofInt(3));

  // header: the stream check, on as few bytes as have arrived.
  add("header", "hello", hello, Fault::None);
  add("header", "call", simpleCall, Fault::None);
  // Declares the largest length with only 12 bytes present. The stream check judges the range of
  // the length, not whether the body has arrived, so it accepts.
  add("header", "maximum-length",
      withLength(Bytes(hello.begin(), hello.begin() + 12), wire::kMaxFrame), Fault::None);
  add("header", "empty", {}, Fault::NeedMore);
  add("header", "three-bytes", Bytes(hello.begin(), hello.begin() + 3), Fault::NeedMore);
  // Four bytes settle a bad length, but this one is acceptable, so the type and the rest must
  // still arrive.
  add("header", "length-only", Bytes(hello.begin(), hello.begin() + 4), Fault::NeedMore);
  add("header", "eleven-bytes", Bytes(hello.begin(), hello.begin() + 11), Fault::NeedMore);
  // Just the length field, and already final: no later byte could make a length of 0 valid.
  add("header", "zero-length", Bytes(4, 0), Fault::LengthBelowHeader);
  add("header", "below-header", withLength(Bytes(4, 0), 11), Fault::LengthBelowHeader);
  add("header", "above-maximum", withLength(Bytes(4, 0), wire::kMaxFrame + 1),
      Fault::LengthAboveMaximum);
  add("header", "length-ffffffff", Bytes(4, 0xFF), Fault::LengthAboveMaximum);
  add("header", "unknown-frame-type-0", patched(hello, 4, 0), Fault::UnknownFrameType);
  add("header", "unknown-frame-type-6", patched(hello, 4, 6), Fault::UnknownFrameType);
  add("header", "flags-set", patched(hello, 5, 1), Fault::ReservedBits);
  add("header", "reserved-set", patched(hello, 6, 1), Fault::ReservedBits);

  // hello: the decoder leaves judging the version to the server.
  add("hello", "valid", hello, Fault::None);
  // The version's low byte is at offset 16, after the header and the four magic bytes. FuzzHello
  // writes the decoded version back before comparing, so this seed survives its round trip.
  add("hello", "version-2", patched(hello, 16, 2), Fault::None);
  add("hello", "bad-magic", patched(hello, 12, 'X'), Fault::BadMagic);
  {
    Bytes offer;
    need(wire::encodeHello(offer, 0, wire::kFeatureSharedMemory));
    add("hello", "features-shared-memory", offer, Fault::None);
  }
  // Feature bits the decoder does not know are passed on, not refused.
  add("hello", "features-unknown-bits", patched(hello, 19, 0x80), Fault::None);
  addFramingCases(out, "hello", hello, welcome);

  add("welcome", "valid", welcome, Fault::None);
  add("welcome", "version-2", patched(welcome, 16, 2), Fault::None);
  // Changes the last magic byte where the hello seed changes the first, so between them both ends
  // of the field are compared.
  add("welcome", "bad-magic", patched(welcome, 15, 0), Fault::BadMagic);
  {
    Bytes accept;
    need(wire::encodeWelcome(accept, 0, 4242, 1, wire::kFeatureSharedMemory));
    add("welcome", "features-shared-memory", accept, Fault::None);
  }
  // The root was encoded as 1, so clearing its low byte makes it 0, which the decoder accepts.
  add("welcome", "root-0", patched(welcome, 24, 0), Fault::None);
  addFramingCases(out, "welcome", welcome, hello);

  // call: what clients send.
  // clang-format off
  std::vector<wire::Arg> everyKind = {
      {Pass::Value, Value::empty()},
      {Pass::Value, Value::null()},
      {Pass::Value, Value::ofBool(true)},
      {Pass::Value, Value::ofBool(false)},
      {Pass::Value, Value::ofInt(std::numeric_limits<std::int32_t>::min())},
      {Pass::Value, Value::ofReal(-0.0)},
      {Pass::Value, Value::ofReal(std::bit_cast<double>(std::uint64_t{0x7FF8DEADBEEF0001}))},
      {Pass::Value, Value::ofReal(std::numeric_limits<double>::denorm_min())},
      {Pass::Value, Value::ofText("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80")},
      {Pass::Value, Value::ofText(kNul)},
      {Pass::Value, Value::ofObject(0xFFFFFFFFu)},
  };
  // clang-format on
  std::vector<wire::Arg> maxArgs(wire::kMaxArgs, {Pass::RefInt32, Value::ofInt(-1)});
  add("call", "method-no-args", call(1, CallKind::Method, "Refresh", {}), Fault::None);
  add("call", "method-one-int", simpleCall, Fault::None);
  add("call", "get-property", call(2, CallKind::Get, "Sectors", {}), Fault::None);
  // Holds values that a conversion would damage: -0.0, a NaN with a payload, the smallest
  // denormal, a text with an embedded NUL and one with UTF-8 sequences of one to four bytes. They
  // must come back bit for bit, because FuzzCall compares the re-encoded frame with the input.
  add("call", "put-every-kind", call(3, CallKind::Put, "Value", everyKind), Fault::None);
  // A RefVariant argument takes a text, an object or an empty value here, while the typed
  // references carry exactly their own type.
  add("call", "by-reference",
      call(4, CallKind::Method, "GetVertex",
           {{Pass::Value, Value::ofInt(0)},
            {Pass::RefInt32, Value::ofInt(0)},
            {Pass::RefReal64, Value::ofReal(1.5)},
            {Pass::RefVariant, Value::ofText("x")},
            {Pass::RefVariant, Value::ofObject(9)},
            {Pass::RefVariant, Value::empty()}}),
      Fault::None);
  // Exactly at the limit; too-many-args below goes one over. The same pairing holds for max-name
  // and name-too-long.
  add("call", "max-args", call(5, CallKind::Method, "Many", maxArgs), Fault::None);
  add("call", "max-name", call(6, CallKind::Get, std::string(wire::kMaxNameBytes, 'N'), {}),
      Fault::None);
  add("call", "empty-name", call(7, CallKind::Get, "", {}), Fault::None);
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  add("call", "utf8-name",
      call(8, CallKind::Get,
           "Gr\xC3\xB6\xC3\x9F"
           "e",
           {}),
      Fault::None);

  add("call", "unknown-call-kind-0", callHead("X", 0, 0).frame(FrameType::Call),
      Fault::UnknownCallKind);
  add("call", "unknown-call-kind-4", callHead("X", 0, 4).frame(FrameType::Call),
      Fault::UnknownCallKind);
  // Offset 17 is the byte after the call kind: 12 for the header, 4 for the object and 1 for the
  // kind.
  add("call", "body-reserved-set", patched(simpleCall, 17, 1), Fault::ReservedBits);
  // All the name's bytes are present, so the decoder cannot answer Truncated for this one.
  add("call", "name-too-long",
      callHead(std::string(wire::kMaxNameBytes + 1, 'N'), 0).frame(FrameType::Call),
      Fault::NameTooLong);
  // Declares a 200-byte name with 5 bytes behind it.
  add("call", "name-beyond-body",
      Body().u32(1).u8(1).u8(0).u16(200).raw("Short").frame(FrameType::Call), Fault::Truncated);
  // C0 AF is an overlong form of the slash, 0x2F, which a lax decoder would let through.
  add("call", "invalid-utf8-name", callHead("Get\xC0\xAF", 0).frame(FrameType::Call),
      Fault::InvalidUtf8);
  {
    Body b = callHead("X", wire::kMaxArgs + 1);
    // Runs to kMaxArgs inclusive, so every declared argument is there, each as pass mode 0 and tag
    // 0. Only the count is wrong.
    for (std::size_t i = 0; i <= wire::kMaxArgs; ++i) b.u8(0).u8(0);
    add("call", "too-many-args", b.frame(FrameType::Call), Fault::TooManyArgs);
  }
  add("call", "args-missing", callHead("X", 2).u8(0).u8(0).frame(FrameType::Call),
      Fault::Truncated);
  add("call", "unknown-pass-mode", callHead("X", 1).u8(4).u8(0).frame(FrameType::Call),
      Fault::UnknownPassMode);
  add("call", "unknown-value-tag", callHead("X", 1).u8(0).u8(7).frame(FrameType::Call),
      Fault::UnknownValueTag);
  // A lax decoder would read 2 as true and lose the byte, and the frame could then not be rebuilt
  // exactly.
  add("call", "bad-boolean", callHead("X", 1).u8(0).u8(2).u8(2).frame(FrameType::Call),
      Fault::BadBoolean);
  add("call", "int-cut", callHead("X", 1).u8(0).u8(3).u8(1).u8(2).frame(FrameType::Call),
      Fault::Truncated);
  // The count must be compared with the 3 bytes that remain before anything is read or sized by
  // it.
  add("call", "text-count-huge",
      callHead("X", 1).u8(0).u8(5).u32(0xFFFFFFFFu).raw("abc").frame(FrameType::Call),
      Fault::Truncated);
  // clang-format off
  for (const auto& [name, text] : std::initializer_list<std::pair<const char*, std::string_view>>{
           {"invalid-utf8-overlong", "\xC0\x80"},
           {"invalid-utf8-overlong-3", "\xE0\x80\xAF"},
           {"invalid-utf8-surrogate", "\xED\xA0\x80"},
           {"invalid-utf8-above-max", "\xF4\x90\x80\x80"},
           {"invalid-utf8-cut-sequence", "ok\xE2\x9C"},
           {"invalid-utf8-lone-continuation", "\x80"},
       })
    // clang-format on
    add("call", name, callHead("X", 1).u8(0).u8(5).text(text).frame(FrameType::Call),
        Fault::InvalidUtf8);
  // Pass mode 1 wants tag 3 and gets tag 4. The eight bytes of the real are present, so the
  // mismatch is the only fault.
  add("call", "ref-int-with-real",
      callHead("X", 1).u8(1).u8(4).raw(std::string(8, '\0')).frame(FrameType::Call),
      Fault::RefTypeMismatch);
  add("call", "ref-int-with-text", callHead("X", 1).u8(1).u8(5).text("7").frame(FrameType::Call),
      Fault::RefTypeMismatch);
  // An integer is not widened to fit a real reference.
  add("call", "ref-real-with-int", callHead("X", 1).u8(2).u8(3).u32(7).frame(FrameType::Call),
      Fault::RefTypeMismatch);
  add("call", "ref-real-with-empty", callHead("X", 1).u8(2).u8(0).frame(FrameType::Call),
      Fault::RefTypeMismatch);
  addFramingCases(out, "call", simpleCall, simpleReply);

  // reply: what the editor answers.
  std::vector<Value> maxWritten(wire::kMaxArgs, Value::ofReal(0.25));
  add("reply", "ok-empty", reply(1, Value::empty()), Fault::None);
  add("reply", "ok-null", reply(1, Value::null()), Fault::None);
  add("reply", "ok-bool", reply(1, Value::ofBool(true)), Fault::None);
  add("reply", "ok-int", simpleReply, Fault::None);
  add("reply", "ok-real", reply(1, Value::ofReal(-0.0)), Fault::None);
  add("reply", "ok-text", reply(1, Value::ofText(kNul)), Fault::None);
  add("reply", "ok-object", reply(1, Value::ofObject(12)), Fault::None);
  add("reply", "ok-written",
      reply(
          2, Value::empty(),
          {Value::ofInt(4), Value::ofReal(2.5), Value::ofText("\xE2\x9C\x93"), Value::ofObject(3)}),
      Fault::None);
  add("reply", "ok-max-written", reply(3, Value::null(), maxWritten), Fault::None);
  add("reply", "error", errorReply(4, "the object handle 9 is not known to the editor"),
      Fault::None);
  // The count is 0 and no text follows, which is still a complete error reply.
  add("reply", "error-empty", errorReply(4, ""), Fault::None);
  add("reply", "error-utf8",
      errorReply(4,
                 "\xEF\xBF\xBD Gr\xC3\xB6\xC3\x9F"
                 "e"),
      Fault::None);

  // The bytes after the status would form a valid empty result with no written values, so only the
  // status can be refused.
  add("reply", "unknown-status", Body().u8(2).u8(0).u16(0).frame(FrameType::Reply),
      Fault::UnknownStatus);
  add("reply", "status-only", Body().u8(0).frame(FrameType::Reply), Fault::Truncated);
  {
    Body b;
    // Status 0, an empty result, then a count one above the limit. Each value is a lone tag byte,
    // and the loop supplies all of them.
    b.u8(0).u8(0).u16(wire::kMaxArgs + 1);
    for (std::size_t i = 0; i <= wire::kMaxArgs; ++i) b.u8(0);
    add("reply", "too-many-written", b.frame(FrameType::Reply), Fault::TooManyArgs);
  }
  // Declares two written values and carries one, the integer 1.
  add("reply", "written-missing", Body().u8(0).u8(0).u16(2).u8(3).u32(1).frame(FrameType::Reply),
      Fault::Truncated);
  add("reply", "unknown-value-tag", Body().u8(0).u8(0xFF).u16(0).frame(FrameType::Reply),
      Fault::UnknownValueTag);
  // The result before it is valid, so the tag check has to run on the written list as well.
  add("reply", "written-unknown-value-tag", Body().u8(0).u8(0).u16(1).u8(7).frame(FrameType::Reply),
      Fault::UnknownValueTag);
  add("reply", "bad-boolean", Body().u8(0).u8(2).u8(0xFF).u16(0).frame(FrameType::Reply),
      Fault::BadBoolean);
  // ED BF BF would decode to U+DFFF, the last surrogate.
  add("reply", "invalid-utf8-result",
      Body().u8(0).u8(5).text("\xED\xBF\xBF").u16(0).frame(FrameType::Reply), Fault::InvalidUtf8);
  add("reply", "invalid-utf8-written",
      Body().u8(0).u8(0).u16(1).u8(5).text("\xF5\x80\x80\x80").frame(FrameType::Reply),
      Fault::InvalidUtf8);
  add("reply", "invalid-utf8-error", Body().u8(1).text("bad \xFF").frame(FrameType::Reply),
      Fault::InvalidUtf8);
  // The text starts at offset 17, and 17 + 0xFFFFFFF0 wraps to 1 in 32 bits. An end computed that
  // way would seem to lie inside the frame.
  add("reply", "error-count-huge",
      Body().u8(1).u32(0xFFFFFFF0u).raw("oops").frame(FrameType::Reply), Fault::Truncated);
  // An error reply ends with its text, so even a written count of 0 is left over.
  add("reply", "error-with-written", Body().u8(1).text("no").u16(0).frame(FrameType::Reply),
      Fault::TrailingBytes);
  addFramingCases(out, "reply", simpleReply, simpleCall);

  // release: one-way, its count chosen by the peer.
  {
    Bytes none, many;
    need(wire::encodeRelease(none, 0, {}));
    std::vector<std::uint32_t> ids;
    // The last handle is 100 * 0x01010101 = 0x64646464, so no product overflows and all the
    // handles differ.
    for (std::uint32_t i = 1; i <= 100; ++i) ids.push_back(i * 0x01010101u);
    need(wire::encodeRelease(many, 0, ids));
    add("release", "none", none, Fault::None);
    add("release", "one", release, Fault::None);
    add("release", "many", many, Fault::None);
  }
  // Three handles need 12 bytes and 8 are there. The next seed declares one and leaves 4 bytes
  // over.
  add("release", "count-above-body", Body().u32(3).u32(1).u32(2).frame(FrameType::Release),
      Fault::Truncated);
  add("release", "count-below-body", Body().u32(1).u32(1).u32(2).frame(FrameType::Release),
      Fault::TrailingBytes);
  add("release", "count-huge", Body().u32(0xFFFFFFFFu).u32(1).frame(FrameType::Release),
      Fault::Truncated);
  // 0x40000001 * 4 is 0x100000004, which wraps to 4 in 32 bits, exactly the bytes present. A
  // 32-bit product would accept this frame.
  add("release", "count-overflows-32-bits",
      Body().u32(0x40000001u).u32(1).frame(FrameType::Release), Fault::Truncated);
  add("release", "count-cut", Body().u8(1).u8(0).u8(0).frame(FrameType::Release), Fault::Truncated);
  add("release", "handle-cut", Body().u32(1).u8(1).u8(2).u8(3).frame(FrameType::Release),
      Fault::Truncated);
  addFramingCases(out, "release", release, hello);

  // utf8: raw text, as a text field carries it.
  const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  add("utf8", "ascii", text("GetVertex"), Fault::None);
  add("utf8", "mixed", text("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"), Fault::None);
  add("utf8", "nul", text(kNul), Fault::None);
  // Decodes to U+D7FF, and the next seed to U+E000: the neighbours on either side of the surrogate
  // range, both valid.
  add("utf8", "last-before-surrogates", text("\xED\x9F\xBF"), Fault::None);
  add("utf8", "first-after-surrogates", text("\xEE\x80\x80"), Fault::None);
  add("utf8", "max-code-point", text("\xF4\x8F\xBF\xBF"), Fault::None);
  // U+0080, U+0800 and U+10000, the smallest code points that need two, three and four bytes.
  add("utf8", "shortest-forms", text("\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"), Fault::None);
  // The overlong seeds encode the largest code point that fits one byte less: U+007F here, then
  // U+07FF and U+FFFF.
  add("utf8", "overlong-2", text("\xC1\xBF"), Fault::InvalidUtf8);
  add("utf8", "overlong-3", text("\xE0\x9F\xBF"), Fault::InvalidUtf8);
  add("utf8", "overlong-4", text("\xF0\x8F\xBF\xBF"), Fault::InvalidUtf8);
  add("utf8", "surrogate-low", text("\xED\xA0\x80"), Fault::InvalidUtf8);
  add("utf8", "surrogate-high", text("\xED\xBF\xBF"), Fault::InvalidUtf8);
  // Decodes to 0x110000, one above the code point in max-code-point.
  add("utf8", "above-max", text("\xF4\x90\x80\x80"), Fault::InvalidUtf8);
  add("utf8", "lead-f5", text("\xF5\x80\x80\x80"), Fault::InvalidUtf8);
  add("utf8", "lead-ff", text("a\xFF"), Fault::InvalidUtf8);
  // Split because a, b and c are hex digits and would otherwise join the escape.
  add("utf8", "lone-continuation",
      text("\x80"
           "abc"),
      Fault::InvalidUtf8);
  add("utf8", "cut-sequence", text("abc\xF0\x9F\x98"), Fault::InvalidUtf8);
  // 0x28 is an ASCII parenthesis, so the three-byte sequence breaks at its second byte although
  // enough bytes follow.
  add("utf8", "missing-continuation", text("\xE2\x28\xA1"), Fault::InvalidUtf8);
  return out;
}

// Decodes into fresh objects, so no result depends on an earlier seed.
Fault verdict(std::string_view target, Frame bytes) {
  wire::Header h;
  // The only target that can answer NeedMore: three bytes of a hello get NeedMore here and
  // Truncated from decodeHello.
  if (target == "header") return wire::peekHeader(bytes, h);
  if (target == "hello") {
    wire::Hello x;
    return wire::decodeHello(bytes, h, x);
  }
  if (target == "welcome") {
    wire::Welcome x;
    return wire::decodeWelcome(bytes, h, x);
  }
  if (target == "call") {
    wire::Call x;
    return wire::decodeCall(bytes, x);
  }
  if (target == "reply") {
    wire::Reply x;
    return wire::decodeReply(bytes, x);
  }
  if (target == "release") {
    wire::Release x;
    return wire::decodeRelease(bytes, x);
  }
  if (target == "utf8")
    return wire::validUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()})
               ? Fault::None
               : Fault::InvalidUtf8;
  // An unknown name throws, so a misspelt target cannot pass for a verdict.
  throw std::invalid_argument("no fuzz target " + std::string(target));
}

}  // namespace ipc::fuzz
