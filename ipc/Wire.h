#pragma once

// The frame codec of the transport, as pure functions over byte spans so that
// it can be tested and fuzzed without sockets. docs/protocol.md describes the
// same layout for other tools.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Dispatch.h"

namespace ipc::wire {

inline constexpr std::uint32_t kMagic = 0x4C424D5Au;  // "ZMBL" in little-endian bytes
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
// Checked on the first four bytes of every frame, before any buffer grows.
inline constexpr std::uint32_t kMaxFrame = 1u << 20;
inline constexpr std::size_t kMaxArgs = 64;
inline constexpr std::size_t kMaxNameBytes = 1024;
// Handle 0 is "no object".
inline constexpr std::uint32_t kNoObject = 0;

enum class FrameType : std::uint8_t { Hello = 1, Welcome = 2, Call = 3, Reply = 4, Release = 5 };

enum class ValueTag : std::uint8_t {
  Empty = 0,
  Null = 1,
  Bool = 2,
  Int32 = 3,
  Real64 = 4,
  Text = 5,
  Object = 6
};

// How an argument is passed. A by-reference argument carries the caller's
// current value; the reply carries what the host left in it.
enum class Pass : std::uint8_t { Value = 0, RefInt32 = 1, RefReal64 = 2, RefVariant = 3 };

enum class Fault : std::uint8_t {
  None,
  NeedMore,  // not a fault: the frame is not complete yet
  LengthBelowHeader,
  LengthAboveMaximum,
  ReservedBits,
  UnknownFrameType,
  UnexpectedFrameType,
  Truncated,
  TrailingBytes,
  UnknownValueTag,
  BadBoolean,
  InvalidUtf8,
  UnknownCallKind,
  UnknownPassMode,
  RefTypeMismatch,
  TooManyArgs,
  NameTooLong,
  BadMagic,
  BadVersion,
  UnknownStatus,
  FrameTooLarge,    // encoding: the frame would exceed kMaxFrame
  UnsendableValue,  // encoding: a reference, or an object that has no handle here
};

// A short English description for messages ("the frame length is below the header size").
const char* faultText(Fault f);

// A value as it travels: text is a view into the frame (decoding) or into the
// caller's string (encoding), so neither direction copies it.
struct Value {
  ValueTag tag = ValueTag::Empty;
  bool boolean = false;
  std::int32_t int32 = 0;
  double real = 0.0;
  std::string_view text;
  std::uint32_t handle = kNoObject;

  static Value empty() { return {}; }
  static Value null() {
    Value v;
    v.tag = ValueTag::Null;
    return v;
  }
  static Value ofBool(bool b) {
    Value v;
    v.tag = ValueTag::Bool;
    v.boolean = b;
    return v;
  }
  static Value ofInt(std::int32_t i) {
    Value v;
    v.tag = ValueTag::Int32;
    v.int32 = i;
    return v;
  }
  static Value ofReal(double d) {
    Value v;
    v.tag = ValueTag::Real64;
    v.real = d;
    return v;
  }
  static Value ofText(std::string_view t) {
    Value v;
    v.tag = ValueTag::Text;
    v.text = t;
    return v;
  }
  static Value ofObject(std::uint32_t h) {
    Value v;
    v.tag = ValueTag::Object;
    v.handle = h;
    return v;
  }
};

struct Arg {
  Pass pass = Pass::Value;
  Value value;
};

struct Header {
  std::uint32_t length = 0;
  FrameType type = FrameType::Hello;
  std::uint32_t seq = 0;
};

// Optional parts of the protocol, offered by the client's Hello and accepted
// (a subset) by the server's Welcome. A server ignores bits it does not know.
inline constexpr std::uint16_t kFeatureSharedMemory = 1u << 0;

struct Hello {
  std::uint16_t version = 0;
  std::uint16_t features = 0;
};

struct Welcome {
  std::uint16_t version = 0;
  std::uint16_t features = 0;
  std::uint32_t pid = 0;
  std::uint32_t root = kNoObject;
};

// Decoded views point into the frame they came from; the vectors are kept by
// the caller between frames so decoding allocates nothing once they are warm.
struct Call {
  std::uint32_t seq = 0;
  std::uint32_t object = kNoObject;
  host::CallKind kind = host::CallKind::Method;
  std::string_view member;
  std::vector<Arg> args;
};

struct Reply {
  std::uint32_t seq = 0;
  bool ok = false;
  Value result;                // when ok
  std::vector<Value> written;  // by-reference values in argument order, when ok
  std::string_view error;      // the host's description, when not ok
};

struct Release {
  std::uint32_t seq = 0;
  std::span<const std::uint8_t> ids;  // count() little-endian u32 handles
  std::size_t count() const { return ids.size() / 4; }
  std::uint32_t id(std::size_t i) const;
};

// Looks at the start of a byte stream. None with `out` filled when a whole
// header is there and its length is acceptable (the frame itself may still be
// incomplete); NeedMore when fewer bytes are there than needed to decide; any
// other fault when the stream cannot be a frame. The length is judged on its
// first four bytes, so an oversized declaration is refused before anything is
// allocated for it.
Fault peekHeader(std::span<const std::uint8_t> bytes, Header& out);

// Each decoder takes exactly one whole frame (header included) and checks it
// completely: lengths, tags, UTF-8, and that nothing trails the body.
Fault decodeHello(std::span<const std::uint8_t> frame, Header& header, Hello& out);
Fault decodeWelcome(std::span<const std::uint8_t> frame, Header& header, Welcome& out);
Fault decodeCall(std::span<const std::uint8_t> frame, Call& out);
Fault decodeReply(std::span<const std::uint8_t> frame, Reply& out);
Fault decodeRelease(std::span<const std::uint8_t> frame, Release& out);

// Encoders replace the contents of `out` with one frame (its capacity is
// kept). On a fault `out` is left empty.
Fault encodeHello(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint16_t features = 0);
Fault encodeWelcome(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t pid,
                    std::uint32_t root, std::uint16_t features = 0);
Fault encodeCall(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t object,
                 host::CallKind kind, std::string_view member, std::span<const Arg> args);
// The calls of one client, encoded into the buffer it keeps for them. A
// call of the same object, kind, member and argument shape (passing modes
// and value tags, no text) as the one before finds its frame still there
// and writes only its sequence number and values over it; a member name is
// checked (its length and UTF-8) once while it stays the same. Faults as
// encodeCall's.
class CallEncoder {
 public:
  Fault encode(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t object,
               host::CallKind kind, std::string_view member, std::span<const Arg> args);

 private:
  struct Slot {
    Pass pass = Pass::Value;
    ValueTag tag = ValueTag::Empty;
  };
  std::string member_;  // the last name that passed its checks
  bool named_ = false;
  // The frame left in the buffer, when a call of its shape may reuse it.
  bool kept_ = false;
  std::uint32_t object_ = kNoObject;
  host::CallKind kind_ = host::CallKind::Method;
  std::vector<Slot> shape_;
  std::size_t frameSize_ = 0;
  std::size_t argsAt_ = 0;
};
Fault encodeReply(std::vector<std::uint8_t>& out, std::uint32_t seq, const Value& result,
                  std::span<const Value> written);
Fault encodeErrorReply(std::vector<std::uint8_t>& out, std::uint32_t seq,
                       std::string_view description);
Fault encodeRelease(std::vector<std::uint8_t>& out, std::uint32_t seq,
                    std::span<const std::uint32_t> ids);

// A stream's receive buffer starts this large and grows toward the frame
// being received, but never more than kGrowStep beyond what has arrived: a
// declared length alone reserves nothing.
inline constexpr std::size_t kInitialReceiveBuffer = 16 * 1024;
inline constexpr std::size_t kGrowStep = 64 * 1024;
// Grows `buffer`, holding `used` bytes of a frame of `length`, as above.
void growToward(std::vector<std::uint8_t>& buffer, std::size_t used, std::uint32_t length);

bool validUtf8(std::string_view text);
// Replaces every ill-formed sequence with U+FFFD, for host descriptions that
// are not valid UTF-8 and must still reach the client readable.
std::string sanitizeUtf8(std::string_view text);

}  // namespace ipc::wire
