/*
 * Encodes calls, replies, handshake and release frames to bytes, decodes them again and compares
 * the outcome, so that encoder and decoder are held to one layout. The round-trip tests come first
 * in each group; the refusal tests then take a sound frame, change a few bytes at fixed offsets
 * and name the fault the decoder must return. Those offsets depend on the exact layout, so a
 * change to the format means recounting them. The last tests check UTF-8 validation and repair
 * directly, including texts that end inside a character.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "ipc/Wire.h"

namespace ipc::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites the first four bytes with n, lowest byte first, and leaves the size of the vector
// alone; b must already hold four bytes. For example, 35 is written as 35, 0, 0, 0, and 1 MiB + 1
// as 1, 0, 16, 0. A case can therefore make the stated length disagree with the bytes present, or
// bring it back into line after a resize.
void putLength(Bytes& b, std::uint32_t n) {
  for (int k = 0; k < 4; ++k)
    b[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
}

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal itself, payload included;
// operator== on doubles does neither.
std::uint64_t bits(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

// Compares the tag first and then just the field that the tag selects, so whatever the other
// fields hold cannot make two values differ. Empty and Null carry nothing beyond their tag.
bool sameValue(const Value& a, const Value& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case ValueTag::Empty:
    case ValueTag::Null:
      return true;
    case ValueTag::Bool:
      return a.boolean == b.boolean;
    case ValueTag::Int32:
      return a.int32 == b.int32;
    case ValueTag::Real64:
      return bits(a.real) == bits(b.real);
    case ValueTag::Text:
      return a.text == b.text;
    case ValueTag::Object:
      return a.handle == b.handle;
  }
  // Reached only when the tag is none of the values listed above; such values count as different
  // even when both tags agree.
  return false;
}

// The explicit length keeps all three bytes. Built from the bare literal, the string would stop at
// the NUL and hold just "a".
const std::string kEmbeddedNul("a\0b", 3);

// Picks values that a careless encoding would lose: both ends of the integer range, a negative
// zero, the smallest denormal, a NaN with a payload, an empty text, characters of two, three and
// four bytes, and a text with a NUL inside. The list is also used as the written values of a
// reply, so it must stay within the argument limit.
std::vector<Value> everyKindOfValue() {
  return {
      Value::empty(),
      Value::null(),
      Value::ofBool(true),
      Value::ofBool(false),
      Value::ofInt(0),
      Value::ofInt(std::numeric_limits<std::int32_t>::min()),
      Value::ofInt(std::numeric_limits<std::int32_t>::max()),
      Value::ofReal(0.1),
      Value::ofReal(-0.0),
      Value::ofReal(std::numeric_limits<double>::denorm_min()),
      Value::ofReal(std::numeric_limits<double>::infinity()),
      Value::ofReal(
          std::bit_cast<double>(std::uint64_t{0x7FF8DEADBEEF0001})),  // NaN with a payload
      Value::ofText(""),
      Value::ofText("GetVertex"),
      Value::ofText("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"),
      Value::ofText(kEmbeddedNul),
      Value::ofObject(kNoObject),
      Value::ofObject(0xFFFFFFFFu),
  };
}

// The 18 values go in twice, by value and by variant reference, and two typed references follow,
// which makes 38 arguments. A value added to the list adds two here, and the total must not pass
// kMaxArgs or the encoder refuses the call.
TEST(WireCall, EveryValueAndPassingModeSurvivesEncodeAndDecode) {
  std::vector<Arg> args;
  for (const Value& v : everyKindOfValue()) args.push_back({Pass::Value, v});
  for (const Value& v : everyKindOfValue()) args.push_back({Pass::RefVariant, v});
  // A typed reference takes only a value of its own type, so these two modes cannot run through
  // the whole list; any other tag would be a RefTypeMismatch.
  args.push_back({Pass::RefInt32, Value::ofInt(-7)});
  args.push_back({Pass::RefReal64, Value::ofReal(-0.0)});

  Bytes frame;
  ASSERT_EQ(encodeCall(frame, 77, 5, host::CallKind::Put, "SetXYZ", args), Fault::None);
  Call call;
  ASSERT_EQ(decodeCall(frame, call), Fault::None);
  EXPECT_EQ(call.seq, 77u);
  EXPECT_EQ(call.object, 5u);
  EXPECT_EQ(call.kind, host::CallKind::Put);
  EXPECT_EQ(call.member, "SetXYZ");
  // Has to stop the test on a mismatch, because the loop below indexes the decoded arguments by
  // the count of the originals.
  ASSERT_EQ(call.args.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(call.args[i].pass, args[i].pass);
    EXPECT_TRUE(sameValue(call.args[i].value, args[i].value));
  }
}

// The client's encoder reuses the frame of the call before: each call of a
// run, whatever changed since the last, must come out exactly as a frame
// made from nothing, and a fault must not leave a frame for the next call.
TEST(WireCallEncoder, EveryCallOfARunIsTheFrameMadeFromNothing) {
  struct Step {
    const char* what;
    std::uint32_t object;
    host::CallKind kind;
    std::string member;
    std::vector<Arg> args;
  };
  // The two helpers differ in passing mode as well as in type: this one passes a real by
  // reference, the next passes whatever it is given by value. "a mode changed" relies on that,
  // swapping one for the other while the value stays a real 0.
  const auto real = [](double d) { return Arg{Pass::RefReal64, Value::ofReal(d)}; };
  const auto byValue = [](Value v) { return Arg{Pass::Value, v}; };
  const std::string bad = "Get\xC0\x80";  // an overlong NUL
  const std::string tooLong(kMaxNameBytes + 1, 'a');
  // The order matters, since each step is encoded on top of what the steps before it left in the
  // encoder. Moving or removing one changes what its neighbours test: "the good name after it"
  // means something only straight after a refused name, and "the bad name again" follows another
  // refusal, so a fault must be found afresh rather than remembered as a success.
  const std::vector<Step> run = {
      {"first",
       1,
       host::CallKind::Method,
       "GetVertex",
       {byValue(Value::ofInt(5)), real(0), real(1)}},
      {"the same again",
       1,
       host::CallKind::Method,
       "GetVertex",
       {byValue(Value::ofInt(5)), real(0), real(1)}},
      {"new values",
       1,
       host::CallKind::Method,
       "GetVertex",
       {byValue(Value::ofInt(-7)), real(-0.0), real(2.5)}},
      {"another object",
       2,
       host::CallKind::Method,
       "GetVertex",
       {byValue(Value::ofInt(5)), real(0), real(1)}},
      {"another kind",
       2,
       host::CallKind::Get,
       "GetVertex",
       {byValue(Value::ofInt(5)), real(0), real(1)}},
      {"a tag changed",
       2,
       host::CallKind::Get,
       "GetVertex",
       {byValue(Value::ofReal(5)), real(0), real(1)}},
      {"a mode changed",
       2,
       host::CallKind::Get,
       "GetVertex",
       {byValue(Value::ofReal(5)), byValue(Value::ofReal(0)), real(1)}},
      {"one argument fewer",
       2,
       host::CallKind::Get,
       "GetVertex",
       {byValue(Value::ofReal(5)), byValue(Value::ofReal(0))}},
      {"another name of the same length",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofReal(5)), byValue(Value::ofReal(0))}},
      {"text",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofText("ab")), byValue(Value::ofReal(0))}},
      {"longer text",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofText("abcdef")), byValue(Value::ofReal(0))}},
      {"back to no text",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"a name that is not UTF-8",
       2,
       host::CallKind::Get,
       bad,
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"the good name after it",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"a name too long",
       2,
       host::CallKind::Get,
       tooLong,
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"the bad name again",
       2,
       host::CallKind::Get,
       bad,
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"a mismatched reference",
       2,
       host::CallKind::Get,
       "SetVertex",
       {Arg{Pass::RefInt32, Value::ofReal(1)}, byValue(Value::ofReal(0))}},
      {"after the fault, the shape before it",
       2,
       host::CallKind::Get,
       "SetVertex",
       {byValue(Value::ofInt(1)), byValue(Value::ofReal(0))}},
      {"no arguments", 3, host::CallKind::Method, "Run", {}},
      {"no arguments again", 3, host::CallKind::Method, "Run", {}},
  };
  // The encoder and its buffer live across the whole run, which is what puts reuse to the test;
  // declared inside the loop, every step would be a first call.
  CallEncoder encoder;
  Bytes kept;
  std::uint32_t seq = 0;
  for (const Step& step : run) {
    SCOPED_TRACE(step.what);
    // The sequence number moves on at each step, so even "the same again" needs a frame that
    // differs from the last one, and a buffer returned untouched would fail.
    ++seq;
    Bytes fresh;
    // The stateless encoder, writing into a new buffer, supplies both the expected fault and the
    // expected bytes, so the steps need no frames written out by hand.
    const Fault expected = encodeCall(fresh, seq, step.object, step.kind, step.member, step.args);
    EXPECT_EQ(encoder.encode(kept, seq, step.object, step.kind, step.member, step.args), expected);
    // Compared after a fault as well: encodeCall then leaves its buffer empty, so the kept one
    // must be empty too and not still hold the frame of the previous step.
    EXPECT_EQ(kept, fresh);
  }
}

TEST(WireReply, ResultsWrittenValuesAndErrorsSurviveEncodeAndDecode) {
  // One list serves two purposes: each value takes a turn as the result, and all of them together
  // are the written values of every reply. A result of any width is thus followed by the same
  // list, which is misread if the decoder takes the wrong number of bytes for the result.
  const std::vector<Value> values = everyKindOfValue();
  for (const Value& result : values) {
    SCOPED_TRACE(static_cast<int>(result.tag));
    Bytes frame;
    ASSERT_EQ(encodeReply(frame, 9, result, values), Fault::None);
    Reply reply;
    ASSERT_EQ(decodeReply(frame, reply), Fault::None);
    EXPECT_EQ(reply.seq, 9u);
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(sameValue(reply.result, result));
    ASSERT_EQ(reply.written.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(sameValue(reply.written[i], values[i]));
  }
  // The first description is a default string_view, with no bytes and a null data pointer, so an
  // error without text has to survive as well.
  for (std::string_view description : {std::string_view(), std::string_view("no member Foo."),
                                       std::string_view("\xC3\xBC\xE2\x9C\x93!")}) {
    Bytes frame;
    ASSERT_EQ(encodeErrorReply(frame, 3, description), Fault::None);
    Reply reply;
    ASSERT_EQ(decodeReply(frame, reply), Fault::None);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, description);
  }
}

TEST(WireHandshakeAndRelease, SurviveEncodeAndDecode) {
  // One buffer is used for three frames in a row, so each encoder has to replace what the last one
  // left; appending would leave the old frame in front for the next decoder.
  Bytes frame;
  Header h;
  ASSERT_EQ(encodeHello(frame, 0), Fault::None);
  Hello hello;
  ASSERT_EQ(decodeHello(frame, h, hello), Fault::None);
  EXPECT_EQ(hello.version, kVersion);

  ASSERT_EQ(encodeWelcome(frame, 0, 4242, 1), Fault::None);
  Welcome welcome;
  ASSERT_EQ(decodeWelcome(frame, h, welcome), Fault::None);
  EXPECT_EQ(welcome.pid, 4242u);
  EXPECT_EQ(welcome.root, 1u);

  // The middle id has four different bytes, so an encoder and a decoder that disagree on byte
  // order cannot both pass; the last one has every bit set.
  const std::uint32_t ids[] = {1, 0x01020304, 0xFFFFFFFF};
  ASSERT_EQ(encodeRelease(frame, 0, ids), Fault::None);
  Release release;
  ASSERT_EQ(decodeRelease(frame, release), Fault::None);
  ASSERT_EQ(release.count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(release.id(i), ids[i]);
}

// The length decides on its four bytes alone, before the rest has arrived.
TEST(WireHeader, JudgesTheLengthBeforeTheRestArrives) {
  // The bytes are the whole input, with the length first and its lowest byte leading: 1, 0, 16, 0
  // is 1 + 16 * 65536 = 1048577, one above the maximum. Exactly 1 MiB is an allowed length, so
  // that case waits for the rest of the header instead of failing. The "sound" case is a call
  // header without any body and still passes, as only the header is judged here.
  struct Case {
    const char* name;
    Bytes bytes;
    Fault expected;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing yet", {}, Fault::NeedMore},
      {"three bytes", {12, 0, 0}, Fault::NeedMore},
      {"length 0", {0, 0, 0, 0}, Fault::LengthBelowHeader},
      {"length 11", {11, 0, 0, 0}, Fault::LengthBelowHeader},
      {"length 1 MiB + 1", {1, 0, 16, 0}, Fault::LengthAboveMaximum},
      {"length 4 GiB - 1", {0xFF, 0xFF, 0xFF, 0xFF}, Fault::LengthAboveMaximum},
      {"length 1 MiB, rest not here", {0, 0, 16, 0}, Fault::NeedMore},
      {"type 0", {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Fault::UnknownFrameType},
      {"type 6", {12, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}, Fault::UnknownFrameType},
      {"reserved bits", {12, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0}, Fault::ReservedBits},
      {"sound", {12, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0}, Fault::None},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h;
    EXPECT_EQ(peekHeader(c.bytes, h), c.expected);
  }
}

// One way to spoil a sound frame, and the fault its decoder must find.
struct Spoil {
  const char* name;
  // Edits the frame in place and may resize it. A case that changes the size also has to rewrite
  // the length at the front, unless the disagreement is the very thing it tests; otherwise the
  // length is faulted before the decoder gets to the spoiled part.
  std::function<void(Bytes&)> spoil;
  Fault expected;
};

// Spoils a fresh copy of `sound` (which must be `size` bytes) per case and
// decodes it with `decode`.
template <typename Decoded>
void expectSpoiledFaults(const Bytes& sound, std::size_t size, std::span<const Spoil> cases,
                         Fault (*decode)(std::span<const std::uint8_t>, Decoded&)) {
  // Guards the fixed offsets in the cases. If the layout grows or shrinks, this fails once with
  // the new size instead of every case spoiling the wrong byte. It leaves only this helper, not
  // the calling test.
  ASSERT_EQ(sound.size(), size);
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = sound;
    c.spoil(b);
    Decoded decoded;
    EXPECT_EQ(decode(b, decoded), c.expected);
  }
}

// A call of Echo with one text argument "ab": header (12), object (4), kind,
// reserved, name length (2), "Echo", argument count (2), pass, tag, text
// length (4), "ab" = 34 bytes; the text starts at offset 32.
Bytes echoCall() {
  const Arg args[] = {{Pass::Value, Value::ofText("ab")}};
  Bytes b;
  // The returned fault is not looked at here; a frame that failed to encode does not have 34 bytes
  // and is caught by the size check in expectSpoiledFaults.
  encodeCall(b, 1, 1, host::CallKind::Method, "Echo", args);
  return b;
}

// Offsets: type 4, kind 16, reserved 17, name length 18, name 20, argument count 24, pass 26, tag
// 27, text length 28, text 32. Some cases also fix the order of the checks: a name length of
// 0x0401 = 1025 or a count of 65 runs past a 34-byte frame, yet the limit must be reported and not
// Truncated. The surrogate case inserts a byte to make room for the three bytes ED A0 80, so it
// raises the text length to 3 and the frame length to 35.
TEST(WireCall, MalformedFramesAreRefusedWithTheirFault) {
  // clang-format off
  const Spoil cases[] = {
      {"length 0", [](Bytes& b) { putLength(b, 0); }, Fault::LengthBelowHeader},
      {"length below header", [](Bytes& b) { putLength(b, 11); }, Fault::LengthBelowHeader},
      {"length above maximum", [](Bytes& b) { putLength(b, kMaxFrame + 1); }, Fault::LengthAboveMaximum},
      {"cut short of its length", [](Bytes& b) { b.resize(30); }, Fault::Truncated},
      {"length ends inside the text", [](Bytes& b) { b.resize(33); putLength(b, 33); }, Fault::Truncated},
      {"bytes after the body", [](Bytes& b) { b.push_back(0); putLength(b, 35); }, Fault::TrailingBytes},
      {"unknown frame type", [](Bytes& b) { b[4] = 0x7F; }, Fault::UnknownFrameType},
      {"a reply where a call belongs", [](Bytes& b) { b[4] = 4; }, Fault::UnexpectedFrameType},
      {"reserved header bits", [](Bytes& b) { b[7] = 0x80; }, Fault::ReservedBits},
      {"call kind 0", [](Bytes& b) { b[16] = 0; }, Fault::UnknownCallKind},
      {"call kind 4", [](Bytes& b) { b[16] = 4; }, Fault::UnknownCallKind},
      {"reserved call byte", [](Bytes& b) { b[17] = 1; }, Fault::ReservedBits},
      {"name too long", [](Bytes& b) { b[18] = 0x01; b[19] = 0x04; }, Fault::NameTooLong},
      {"name not UTF-8", [](Bytes& b) { b[20] = 0xFF; }, Fault::InvalidUtf8},
      {"too many arguments", [](Bytes& b) { b[24] = 65; }, Fault::TooManyArgs},
      {"fewer arguments than counted", [](Bytes& b) { b[24] = 2; }, Fault::Truncated},
      {"unknown passing mode", [](Bytes& b) { b[26] = 4; }, Fault::UnknownPassMode},
      {"text passed as integer by reference", [](Bytes& b) { b[26] = 1; }, Fault::RefTypeMismatch},
      {"text passed as real by reference", [](Bytes& b) { b[26] = 2; }, Fault::RefTypeMismatch},
      {"unknown value tag", [](Bytes& b) { b[27] = 7; }, Fault::UnknownValueTag},
      {"text length past the frame", [](Bytes& b) { b[28] = 0xF0; b[31] = 0xFF; }, Fault::Truncated},
      {"overlong encoding", [](Bytes& b) { b[32] = 0xC0; b[33] = 0x80; }, Fault::InvalidUtf8},
      {"surrogate half", [](Bytes& b) { b.insert(b.begin() + 32, 0xED); b[32 + 1] = 0xA0; b[34] = 0x80; b[28] = 3; putLength(b, 35); }, Fault::InvalidUtf8},
      {"sequence cut at the text's end", [](Bytes& b) { b[33] = 0xE2; }, Fault::InvalidUtf8},
      {"byte that never starts UTF-8", [](Bytes& b) { b[32] = 0xF8; }, Fault::InvalidUtf8},
  };
  // clang-format on
  expectSpoiledFaults<Call>(echoCall(), 34, cases, decodeCall);
}

TEST(WireCall, BooleansAreZeroOrOne) {
  const Arg args[] = {{Pass::Value, Value::ofBool(true)}};
  Bytes b;
  ASSERT_EQ(encodeCall(b, 1, 1, host::CallKind::Method, "Echo", args), Fault::None);
  // The only argument is written last, so the last byte of the frame belongs to the boolean; 2 is
  // neither false nor true and must not be read as true.
  b.back() = 2;
  Call call;
  EXPECT_EQ(decodeCall(b, call), Fault::BadBoolean);
}

// A reply of one real result and one written-back integer: header (12),
// status, tag, 8 bytes, count (2), tag, 4 bytes = 29 bytes.
Bytes realReply() {
  const Value written[] = {Value::ofInt(3)};
  Bytes b;
  encodeReply(b, 5, Value::ofReal(0.5), written);
  return b;
}

// Offsets: status 12, result tag 13, real 14, count 22, then the written integer's tag at 24 and
// its value at 25. Cutting to 18 bytes keeps four of the real's eight, and the length is lowered
// to match so that the fault comes from reading the result. A count of 65 must be refused for its
// size before the missing values are noticed.
TEST(WireReply, MalformedFramesAreRefusedWithTheirFault) {
  // clang-format off
  const Spoil cases[] = {
      {"length 0", [](Bytes& b) { putLength(b, 0); }, Fault::LengthBelowHeader},
      {"length above maximum", [](Bytes& b) { putLength(b, 0x7FFFFFFF); }, Fault::LengthAboveMaximum},
      {"cut inside the result", [](Bytes& b) { b.resize(18); putLength(b, 18); }, Fault::Truncated},
      {"bytes after the body", [](Bytes& b) { b.push_back(9); putLength(b, 30); }, Fault::TrailingBytes},
      {"a call where a reply belongs", [](Bytes& b) { b[4] = 3; }, Fault::UnexpectedFrameType},
      {"unknown status", [](Bytes& b) { b[12] = 2; }, Fault::UnknownStatus},
      {"unknown result tag", [](Bytes& b) { b[13] = 0xEE; }, Fault::UnknownValueTag},
      {"more written values than arguments can have", [](Bytes& b) { b[22] = 65; }, Fault::TooManyArgs},
      {"fewer written values than counted", [](Bytes& b) { b[22] = 2; }, Fault::Truncated},
  };
  // clang-format on
  expectSpoiledFaults<Reply>(realReply(), 29, cases, decodeReply);

  // Done apart from the table, whose offsets fit only the 29-byte reply. The error text ends the
  // frame, so this turns "bad" into "ba" and a byte that never occurs in UTF-8.
  Bytes error;
  ASSERT_EQ(encodeErrorReply(error, 1, "bad"), Fault::None);
  error.back() = 0xFF;
  Reply reply;
  EXPECT_EQ(decodeReply(error, reply), Fault::InvalidUtf8);
}

// Ids take four bytes each, so the frame holds 12 bytes of them. The count 0x40000001 times four
// is 0x100000004, which wraps to 4 in 32 bits and would look like a single id that fits.
// 0x3FFFFFFF times four is 0xFFFFFFFC, which still fits, but adding the 16 bytes in front of the
// ids wraps as well. Both must come out as Truncated.
TEST(WireRelease, TheCountIsJudgedAgainstTheIdsTheFrameHolds) {
  const std::uint32_t ids[] = {7, 0x01020304, 9};
  struct Case {
    const char* name;
    std::uint32_t count;
    Fault expected;
  };
  // clang-format off
  const Case cases[] = {
      {"every id counted", 3, Fault::None},
      {"one id more than the frame holds", 4, Fault::Truncated},
      {"a count whose ids would fill the address space", 0x3FFFFFFF, Fault::Truncated},
      {"a count whose bytes overflow 32 bits", 0x40000001, Fault::Truncated},
      {"one id fewer than the frame holds", 2, Fault::TrailingBytes},
      {"none counted", 0, Fault::TrailingBytes},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b;
    ASSERT_EQ(encodeRelease(b, 0, ids), Fault::None);
    // Writes the count over the one at offset 12, lowest byte first. The frame length stays true
    // to the bytes, so the count is the only thing wrong.
    for (int k = 0; k < 4; ++k)
      b[12 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(c.count >> (8 * k));
    Release r;
    EXPECT_EQ(decodeRelease(b, r), c.expected);
    // The ids may be read only after a successful decode, and the one case that succeeds counts
    // all three.
    if (c.expected == Fault::None) {
      ASSERT_EQ(r.count(), 3u);
      for (std::size_t i = 0; i < r.count(); ++i) EXPECT_EQ(r.id(i), ids[i]);
    }
  }
}

TEST(WireEncode, RefusesWhatCannotBeDecoded) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    std::string member;
    Fault expected;
  };
  // The text alone is as long as the largest frame, so the header and the other fields push it
  // over. Being plain ASCII, it has no other fault that could be reported first.
  const std::string big(kMaxFrame, 'x');
  // clang-format off
  const Case cases[] = {
      {"text not UTF-8", {{Pass::Value, Value::ofText("\xFF")}}, "Echo", Fault::InvalidUtf8},
      {"name not UTF-8", {}, "E\xC3", Fault::InvalidUtf8},
      {"name too long", {}, std::string(kMaxNameBytes + 1, 'N'), Fault::NameTooLong},
      {"real passed as integer by reference", {{Pass::RefInt32, Value::ofReal(1.0)}}, "Echo", Fault::RefTypeMismatch},
      {"too many arguments", std::vector<Arg>(kMaxArgs + 1), "Echo", Fault::TooManyArgs},
      {"larger than a frame", {{Pass::Value, Value::ofText(big)}}, "Echo", Fault::FrameTooLarge},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with bytes in it, so the check for an empty buffer below proves that a refused call
    // clears it and leaves neither the old contents nor half a frame.
    Bytes out = {1, 2, 3};
    EXPECT_EQ(encodeCall(out, 1, 1, host::CallKind::Method, c.member, c.args), c.expected);
    EXPECT_TRUE(out.empty());
  }
}

// A text that ends inside a character, viewed in a buffer whose next bytes
// would complete it: whatever reads past the view's end sees a valid text.
TEST(WireUtf8, ATextEndingInsideACharacterIsRefusedWhateverFollowsItInMemory) {
  const std::string chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // Before the character: nothing, and texts on either side of the eight
  // bytes checked at a time.
  const std::size_t leads[] = {0, 1, 7, 8, 9, 16};
  for (const std::string& ch : chars) {
    for (const std::size_t lead : leads) {
      // Keeps at least one byte of the character and drops at least one, so the two-, three- and
      // four-byte characters give one, two and three cuts for each lead.
      for (std::size_t kept = 1; kept < ch.size(); ++kept) {
        SCOPED_TRACE(std::to_string(ch.size()) + "-byte character after " + std::to_string(lead) +
                     " bytes, " + std::to_string(kept) + " of it kept");
        const std::string whole = std::string(lead, 'a') + ch + "zz";
        const std::string_view cut(whole.data(), lead + kept);
        // Shows that the uncut text is valid, so the refusal on the next line can come only from
        // where the view ends.
        ASSERT_TRUE(validUtf8(std::string_view(whole.data(), lead + ch.size())));
        EXPECT_FALSE(validUtf8(cut));
        std::string repaired(lead, 'a');
        // Repair puts one U+FFFD in place of each leftover byte, not one for the whole fragment:
        // two bytes kept of a three-byte character become two marks.
        for (std::size_t k = 0; k < kept; ++k) repaired += "\xEF\xBF\xBD";
        EXPECT_EQ(sanitizeUtf8(cut), repaired);

        // The same text as a reply's error, in a frame that ends with it.
        Bytes frame;
        // Encodes the whole character and then shortens the frame by its length fields alone, so
        // the dropped bytes stay in memory just past the end. With one lead byte and two of three
        // bytes kept, the frame goes from 21 to 20 bytes and the text from 4 to 3.
        ASSERT_EQ(encodeErrorReply(frame, 1, std::string_view(whole.data(), lead + ch.size())),
                  Fault::None);
        const std::size_t dropped = ch.size() - kept;
        const auto shorter = static_cast<std::uint32_t>(frame.size() - dropped);
        putLength(frame, shorter);
        // The text length at offset 13, after the header and the status, has to shrink along with
        // the frame length. If the two disagreed, the decoder would report Truncated before
        // looking at the characters.
        const std::uint32_t textLength = static_cast<std::uint32_t>(lead + kept);
        for (int k = 0; k < 4; ++k)
          frame[13 + static_cast<std::size_t>(k)] =
              static_cast<std::uint8_t>(textLength >> (8 * k));
        Reply reply;
        // The span stops at the shortened length while the vector still holds the rest, so a
        // decoder that looked past its span would find a complete character and accept it.
        EXPECT_EQ(decodeReply(std::span<const std::uint8_t>(frame.data(), shorter), reply),
                  Fault::InvalidUtf8);
      }
    }
  }
}

// The pairs sit on either side of a limit: F4 8F BF BF is the last code point and F4 90 80 80 lies
// just above it. In the invalid cases each offending byte gets its own replacement mark, which is
// why that second text becomes four of them, while the valid bytes around them are kept.
TEST(WireUtf8, ValidatesAndRepairs) {
  struct Case {
    std::string text;
    bool valid;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // clang-format off
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"a\xC0\xAF", false, "a" + fffd + fffd},  // overlong "/"
      {"\xE0\x80\xAF", false, fffd + fffd + fffd},
      {"\xED\xA0\x80", false, fffd + fffd + fffd},  // surrogate
      {"\x80", false, fffd},
      {"ab\xE2\x82", false, "ab" + fffd + fffd},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validUtf8(c.text), c.valid);
    // Runs for the valid texts too, which must come back unchanged.
    EXPECT_EQ(sanitizeUtf8(c.text), c.repaired);
  }
}

}  // namespace
}  // namespace ipc::wire
