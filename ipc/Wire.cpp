/*
 * Turns calls, replies, handshakes and release lists into length-prefixed little-endian frames and
 * back, keeping no state outside its arguments and the encoder object. Decoding runs from the
 * header check through a bounds-checked cursor over the body, and a frame is accepted only when
 * the body is used up exactly. Calls and successful replies are measured and validated first, then
 * written through an unchecked pointer into a buffer of exactly that size. The other frames are
 * appended field by field, and their length is patched in last. Decoded texts and id lists are
 * views, so the frame's bytes must outlive them.
 */
#include "ipc/Wire.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ipc::wire {

// The texts are string literals, so the pointer stays valid and is not to be freed. The switch has
// no default label, which lets compilers warn about an enumerator left out; a value outside the
// enum reaches the last return. Two texts spell out 1 MiB and have to be kept in step with
// kMaxFrame.
const char* faultText(Fault f) {
  switch (f) {
    case Fault::None:
      return "no fault";
    case Fault::NeedMore:
      return "the frame is incomplete";
    case Fault::LengthBelowHeader:
      return "the frame length is below the header size";
    case Fault::LengthAboveMaximum:
      return "the frame length is above the maximum of 1 MiB";
    case Fault::ReservedBits:
      return "the frame header has reserved bits set";
    case Fault::UnknownFrameType:
      return "the frame type is unknown";
    case Fault::UnexpectedFrameType:
      return "the frame type is not expected here";
    case Fault::Truncated:
      return "the frame ends inside a field";
    case Fault::TrailingBytes:
      return "the frame has bytes after its body";
    case Fault::UnknownValueTag:
      return "a value has an unknown type tag";
    case Fault::BadBoolean:
      return "a boolean is neither 0 nor 1";
    case Fault::InvalidUtf8:
      return "a text is not valid UTF-8";
    case Fault::UnknownCallKind:
      return "the call kind is unknown";
    case Fault::UnknownPassMode:
      return "an argument has an unknown passing mode";
    case Fault::RefTypeMismatch:
      return "a by-reference value has the wrong type";
    case Fault::TooManyArgs:
      return "the call has too many arguments";
    case Fault::NameTooLong:
      return "the member name is too long";
    case Fault::BadMagic:
      return "the handshake is not from this protocol";
    case Fault::BadVersion:
      return "the protocol version is not supported";
    case Fault::UnknownStatus:
      return "the reply status is unknown";
    case Fault::FrameTooLarge:
      return "the frame would be larger than 1 MiB";
    case Fault::UnsendableValue:
      return "a value of that kind cannot be sent";
  }
  return "unknown fault";
}

// Does no range check: `i` must be below count(). The bytes are joined one at a time because the
// list sits at whatever alignment the frame has. For i = 2 the handle comes from bytes 8 to 11 of
// `ids`.
std::uint32_t Release::id(std::size_t i) const {
  const std::uint8_t* p = ids.data() + 4 * i;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

namespace {

// ---- UTF-8 -------------------------------------------------------------

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  // The cast matters: char may be signed, and a byte such as 0xC3 would then compare as a negative
  // number.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  // Allowed range of the second byte, narrowed below for four lead bytes. After E0 it starts at
  // A0, since E0 80 would be an overlong form; after ED it ends at 9F, which shuts out surrogates;
  // F0 needs at least 90, and F4 at most 8F to stay within U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Reached by stray continuation bytes (80 to BF), by C0 and C1, which could only start
    // overlong forms, and by F5 and above.
    return 0;
  }
  // Checked before any further byte is read, so a sequence cut off by the end of the text counts
  // as ill-formed.
  if (i + n > text.size()) return 0;
  const std::uint8_t b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return 0;
  // Only the second byte has a special range; the third and fourth are plain continuation bytes.
  for (std::size_t k = 2; k < n; ++k) {
    const std::uint8_t b = byte(i + k);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

// ---- writing -----------------------------------------------------------

void putU8(std::vector<std::uint8_t>& out, std::uint8_t v) {
  out.push_back(v);
}

// Shifting gives the low byte first on any machine, so no byte swap is needed here: 0x0102 is
// appended as 02 01.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void putBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Drops the old contents and appends the 12 header bytes: length, type, three reserved zero bytes
// that peekHeader insists on, and the sequence number. The body is appended next, and finishFrame
// must come last because only then is the length known.
void beginFrame(std::vector<std::uint8_t>& out, FrameType type, std::uint32_t seq) {
  out.clear();
  putU32(out, 0);  // patched by finishFrame
  putU8(out, static_cast<std::uint8_t>(type));
  putU8(out, 0);
  putU16(out, 0);
  putU32(out, seq);
}

// Overwrites the four length bytes with the total size, header included: a 20-byte frame gets 14
// 00 00 00. An oversized frame is dropped whole, so a caller can't send part of it.
Fault finishFrame(std::vector<std::uint8_t>& out) {
  if (out.size() > kMaxFrame) {
    out.clear();
    return Fault::FrameTooLarge;
  }
  const auto n = static_cast<std::uint32_t>(out.size());
  for (int k = 0; k < 4; ++k)
    out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
  return Fault::None;
}

Fault putText(std::vector<std::uint8_t>& out, std::string_view text) {
  // The size test comes first: it spares the scan of a huge text and keeps the cast to 32 bits
  // below exact. The limit on the whole frame is left to finishFrame.
  if (text.size() > kMaxFrame) return Fault::FrameTooLarge;
  if (!validUtf8(text)) return Fault::InvalidUtf8;
  putU32(out, static_cast<std::uint32_t>(text.size()));
  putBytes(out, text);
  return Fault::None;
}

// Clears and returns in one step, so each error exit of the encoders leaves `out` empty.
Fault fail(std::vector<std::uint8_t>& out, Fault f) {
  out.clear();
  return f;
}

// The calls and replies are encoded in two passes: one checks every value
// and adds up the frame's size, the other writes into a buffer sized once.
// Appending field by field was most of the cost of a call on the shared
// channel (a byte store may alias the vector's own pointers, so each append
// reloads them).
template <typename T>
T littleEndian(T v) {
  // Reversing bytes is its own inverse, so Writer and Reader share this function. On a big-endian
  // machine 0x1234 becomes 0x3412; on a little-endian one the value passes through unchanged.
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k)
      r = static_cast<T>(r << 8 | ((v >> (8 * k)) & 0xFF));
    return r;
  }
  return v;
}

// Writes through a bare pointer with no bounds check. The buffer must already have the size added
// up with measureValue, so any change to what value() or header() writes needs the same change in
// that sum.
class Writer {
 public:
  explicit Writer(std::uint8_t* at) : at_(at) {}
  void u8(std::uint8_t v) { *at_++ = v; }
  template <typename T>
  void fixed(T v) {
    v = littleEndian(v);
    // memcpy because fields follow each other without padding, so `at_` is often not aligned for
    // T.
    std::memcpy(at_, &v, sizeof v);
    at_ += sizeof v;
  }
  void bytes(std::string_view b) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(at_, b.data(), b.size());
    at_ += b.size();
  }
  void header(FrameType type, std::uint32_t length, std::uint32_t seq) {
    fixed<std::uint32_t>(length);
    u8(static_cast<std::uint8_t>(type));
    u8(0);
    fixed<std::uint16_t>(0);
    fixed<std::uint32_t>(seq);
  }
  void value(const Value& v) {
    u8(static_cast<std::uint8_t>(v.tag));
    switch (v.tag) {
      case ValueTag::Empty:
      case ValueTag::Null:
        return;
      case ValueTag::Bool:
        u8(v.boolean ? 1 : 0);
        return;
      case ValueTag::Int32:
        fixed<std::uint32_t>(static_cast<std::uint32_t>(v.int32));
        return;
      case ValueTag::Real64:
        // The bit pattern travels unchanged, so infinities, negative zero and NaN payloads need no
        // special case.
        fixed<std::uint64_t>(std::bit_cast<std::uint64_t>(v.real));
        return;
      case ValueTag::Text:
        fixed<std::uint32_t>(static_cast<std::uint32_t>(v.text.size()));
        bytes(v.text);
        return;
      case ValueTag::Object:
        fixed<std::uint32_t>(v.handle);
        return;
    }
  }
  const std::uint8_t* at() const { return at_; }

 private:
  std::uint8_t* at_;
};

// The bytes a value takes, tag included; the same faults as putValue.
// Inlined into the loops over arguments and written-back values.
[[gnu::always_inline]] inline Fault measureValue(const Value& v, std::size_t& size) {
  switch (v.tag) {
    case ValueTag::Empty:
    case ValueTag::Null:
      size = 1;
      return Fault::None;
    case ValueTag::Bool:
      size = 2;
      return Fault::None;
    case ValueTag::Int32:
    case ValueTag::Object:
      size = 5;
      return Fault::None;
    case ValueTag::Real64:
      size = 9;
      return Fault::None;
    case ValueTag::Text:
      if (v.text.size() > kMaxFrame) return Fault::FrameTooLarge;
      if (!validUtf8(v.text)) return Fault::InvalidUtf8;
      size = 5 + v.text.size();
      return Fault::None;
  }
  // Reached when `tag` holds a number outside the enum; refusing it here keeps the writing pass
  // from emitting a tag without a payload.
  return Fault::UnknownValueTag;
}

// Sizes `out` for a frame of `size` bytes (its old capacity kept). Every
// byte is written next, so a buffer of the right size is not cleared first:
// the same call made again costs no memset.
std::uint8_t* sized(std::vector<std::uint8_t>& out, std::size_t size) {
  if (out.size() != size) out.resize(size);
  return out.data();
}

// ---- reading -----------------------------------------------------------

class Reader {
 public:
  // A cursor over borrowed bytes. Each read either succeeds and moves on, or returns false and
  // leaves the position and its target alone. `pos_` never passes the end, so the subtraction in
  // left() can't wrap.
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
    // Compares with what is left instead of adding `n` to the position, so a huge length taken
    // from the frame can't overflow the test.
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

// The length is a claim by the sender, and is tested against the bytes present before the view is
// made. `out` may already be set when InvalidUtf8 is returned, so callers must go by the fault.
Fault getText(Reader& r, std::string_view& out) {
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
      // Nothing is written: a fresh Value is already Empty. This is where a reused value would
      // keep its old tag.
      return Fault::None;
    case ValueTag::Null:
      v.tag = ValueTag::Null;
      return Fault::None;
    case ValueTag::Bool: {
      std::uint8_t b = 0;
      if (!r.u8(b)) return Fault::Truncated;
      // Any byte but 0 or 1 is refused, so each boolean has a single encoding.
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
      // Reinterprets the 32 bits as two's complement: FF FF FF FF becomes -1.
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
  // The tag comes straight from the frame, so the cast above may yield a number that is no
  // enumerator.
  return Fault::UnknownValueTag;
}

// Checks the header against the frame's actual size and the expected type.
Fault openFrame(std::span<const std::uint8_t> frame, FrameType expected, Header& header,
                Reader& body) {
  const Fault f = peekHeader(frame, header);
  // The caller promised a whole frame, so too few bytes for a header means a cut-off one, not one
  // to wait for.
  if (f == Fault::NeedMore) return Fault::Truncated;
  if (f != Fault::None) return f;
  // A declared length of 20 is Truncated when 18 bytes are given and TrailingBytes when 22 are.
  // Past this test the body's end is the frame's end.
  if (header.length != frame.size())
    return header.length > frame.size() ? Fault::Truncated : Fault::TrailingBytes;
  if (header.type != expected) return Fault::UnexpectedFrameType;
  body = Reader(frame.subspan(kHeaderSize));
  return Fault::None;
}

}  // namespace

void growToward(std::vector<std::uint8_t>& buffer, std::size_t used, std::uint32_t length) {
  // Never shrinks, and does nothing when the frame already fits.
  if (length <= buffer.size()) return;
  // The larger of twice the buffer and `used` plus kGrowStep, capped at the frame's length. A full
  // 16 KiB buffer goes to 80 KiB for a 1 MiB frame; for a 20 KiB frame it goes to just 20 KiB.
  buffer.resize(std::min<std::size_t>(length, std::max(2 * buffer.size(), used + kGrowStep)));
}

bool validUtf8(std::string_view text) {
  // Names and most texts are ASCII: eight bytes are checked at a time until
  // one has its high bit set.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // The mask is the same in every byte, so byte order doesn't matter. On a break `i` stays at
    // the start of this block; everything before it is ASCII, so the loop below begins on a
    // character boundary. That loop also takes the last one to seven bytes.
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8SequenceAt(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid character right after a bad byte is kept. A
      // three-byte sequence cut off after E2 82 gives two replacement characters, one for each
      // byte. The result can thus be up to three times as long as the input, beyond what was
      // reserved.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

Fault peekHeader(std::span<const std::uint8_t> bytes, Header& out) {
  if (bytes.size() < 4) return Fault::NeedMore;
  const std::uint32_t length = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  // The length counts the header itself, so 12 is the smallest possible value: a frame with no
  // body.
  if (length < kHeaderSize) return Fault::LengthBelowHeader;
  if (length > kMaxFrame) return Fault::LengthAboveMaximum;
  if (bytes.size() < kHeaderSize) return Fault::NeedMore;
  const std::uint8_t type = bytes[4];
  // A range test is enough because the FrameType values run from 1 to 5 without a gap. A new type
  // has to extend the run and this upper bound.
  if (type < static_cast<std::uint8_t>(FrameType::Hello) ||
      type > static_cast<std::uint8_t>(FrameType::Release))
    return Fault::UnknownFrameType;
  if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return Fault::ReservedBits;
  // `out` is written only here, after all checks, so on NeedMore or a fault it keeps what it held.
  out.length = length;
  out.type = static_cast<FrameType>(type);
  out.seq = std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8 |
            std::uint32_t{bytes[10]} << 16 | std::uint32_t{bytes[11]} << 24;
  return Fault::None;
}

Fault decodeHello(std::span<const std::uint8_t> frame, Header& header, Hello& out) {
  // An empty placeholder; openFrame replaces it with a reader over the body.
  Reader r({});
  if (Fault f = openFrame(frame, FrameType::Hello, header, r); f != Fault::None) return f;
  std::uint32_t magic = 0;
  std::uint16_t version = 0, features = 0;
  if (!r.u32(magic) || !r.u16(version) || !r.u16(features)) return Fault::Truncated;
  // Tested ahead of the trailing bytes, so a peer speaking something else is reported as such. The
  // version is passed on without being judged here.
  if (magic != kMagic) return Fault::BadMagic;
  if (r.left() != 0) return Fault::TrailingBytes;
  out.version = version;
  out.features = features;
  return Fault::None;
}

Fault decodeWelcome(std::span<const std::uint8_t> frame, Header& header, Welcome& out) {
  Reader r({});
  if (Fault f = openFrame(frame, FrameType::Welcome, header, r); f != Fault::None) return f;
  std::uint32_t magic = 0;
  std::uint16_t version = 0, features = 0;
  std::uint32_t pid = 0, root = 0;
  if (!r.u32(magic) || !r.u16(version) || !r.u16(features) || !r.u32(pid) || !r.u32(root))
    return Fault::Truncated;
  if (magic != kMagic) return Fault::BadMagic;
  if (r.left() != 0) return Fault::TrailingBytes;
  // Set only once the whole body has passed; `header`, by contrast, is filled as soon as the
  // frame's header is accepted.
  out.version = version;
  out.features = features;
  out.pid = pid;
  out.root = root;
  return Fault::None;
}

Fault decodeCall(std::span<const std::uint8_t> frame, Call& out) {
  Header h;
  Reader r({});
  // Cleared before the header is looked at, so a refused frame doesn't leave the arguments of the
  // previous call behind. clear() keeps the capacity for reuse.
  out.args.clear();
  if (Fault f = openFrame(frame, FrameType::Call, h, r); f != Fault::None) return f;
  out.seq = h.seq;
  std::uint8_t kind = 0, reserved = 0;
  std::uint16_t nameLength = 0, argc = 0;
  if (!r.u32(out.object) || !r.u8(kind) || !r.u8(reserved) || !r.u16(nameLength))
    return Fault::Truncated;
  if (kind < static_cast<std::uint8_t>(host::CallKind::Method) ||
      kind > static_cast<std::uint8_t>(host::CallKind::Put))
    return Fault::UnknownCallKind;
  if (reserved != 0) return Fault::ReservedBits;
  // Judged on the declared length, before the name is read or scanned.
  if (nameLength > kMaxNameBytes) return Fault::NameTooLong;
  out.kind = static_cast<host::CallKind>(kind);
  if (!r.text(nameLength, out.member)) return Fault::Truncated;
  if (!validUtf8(out.member)) return Fault::InvalidUtf8;
  if (!r.u16(argc)) return Fault::Truncated;
  // Bounds the loop and the growth of `args` before the first argument is decoded.
  if (argc > kMaxArgs) return Fault::TooManyArgs;
  for (std::uint16_t i = 0; i < argc; ++i) {
    std::uint8_t pass = 0;
    if (!r.u8(pass)) return Fault::Truncated;
    if (pass > static_cast<std::uint8_t>(Pass::RefVariant)) return Fault::UnknownPassMode;
    // Decoded in place: a copy of an argument just written field by field
    // would stall on store forwarding.
    Arg& a = out.args.emplace_back();
    a.pass = static_cast<Pass>(pass);
    const Fault f = getValue(r, a.value);
    // RefInt32 and RefReal64 must carry a value of their own type, while Value and RefVariant take
    // any tag. The new element is removed on either failure, so `args` holds only fully decoded
    // arguments.
    if (f == Fault::None && ((a.pass == Pass::RefInt32 && a.value.tag != ValueTag::Int32) ||
                             (a.pass == Pass::RefReal64 && a.value.tag != ValueTag::Real64))) {
      out.args.pop_back();
      return Fault::RefTypeMismatch;
    }
    if (f != Fault::None) {
      out.args.pop_back();
      return f;
    }
  }
  if (r.left() != 0) return Fault::TrailingBytes;
  return Fault::None;
}

Fault decodeReply(std::span<const std::uint8_t> frame, Reply& out) {
  Header h;
  Reader r({});
  out.written.clear();
  // getValue writes only the fields of the tag it meets and needs a fresh value. Without this
  // reset an Empty result would show the previous reply's value.
  out.result = Value{};
  out.error = {};
  if (Fault f = openFrame(frame, FrameType::Reply, h, r); f != Fault::None) return f;
  out.seq = h.seq;
  std::uint8_t status = 0;
  if (!r.u8(status)) return Fault::Truncated;
  if (status == 0) {
    out.ok = true;
    if (Fault f = getValue(r, out.result); f != Fault::None) return f;
    std::uint16_t n = 0;
    if (!r.u16(n)) return Fault::Truncated;
    if (n > kMaxArgs) return Fault::TooManyArgs;
    for (std::uint16_t i = 0; i < n; ++i) {
      // The element is added first and decoded in place, then taken back on a fault. Values arrive
      // without their argument positions; only their order ties them to the by-reference
      // arguments.
      if (Fault f = getValue(r, out.written.emplace_back()); f != Fault::None) {
        out.written.pop_back();
        return f;
      }
    }
  } else if (status == 1) {
    out.ok = false;
    if (Fault f = getText(r, out.error); f != Fault::None) return f;
  } else {
    return Fault::UnknownStatus;
  }
  // Applies to both kinds of reply: nothing may follow the written values or the error text.
  if (r.left() != 0) return Fault::TrailingBytes;
  return Fault::None;
}

Fault decodeRelease(std::span<const std::uint8_t> frame, Release& out) {
  Header h;
  Reader r({});
  out.ids = {};
  if (Fault f = openFrame(frame, FrameType::Release, h, r); f != Fault::None) return f;
  out.seq = h.seq;
  std::uint32_t n = 0;
  if (!r.u32(n)) return Fault::Truncated;
  // Divides instead of multiplying, so a huge count can't overflow. With 7 bytes left, n = 2 is
  // Truncated since 7 / 4 is 1; n = 1 passes here and then fails on the 3 bytes left over.
  if (n > r.left() / 4) return Fault::Truncated;
  if (!r.bytes(std::size_t{n} * 4, out.ids)) return Fault::Truncated;
  if (r.left() != 0) return Fault::TrailingBytes;
  return Fault::None;
}

// The frame always has 20 bytes, 12 of header and 8 of body, in the field order decodeHello reads.
Fault encodeHello(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint16_t features) {
  beginFrame(out, FrameType::Hello, seq);
  putU32(out, kMagic);
  putU16(out, kVersion);
  putU16(out, features);
  return finishFrame(out);
}

Fault encodeWelcome(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t pid,
                    std::uint32_t root, std::uint16_t features) {
  beginFrame(out, FrameType::Welcome, seq);
  putU32(out, kMagic);
  putU16(out, kVersion);
  putU16(out, features);
  putU32(out, pid);
  putU32(out, root);
  return finishFrame(out);
}

namespace {

// encodeCall, told whether the member name was checked already and where
// the arguments begin.
Fault encodeCallFrame(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t object,
                      host::CallKind kind, std::string_view member, std::span<const Arg> args,
                      bool nameChecked, std::size_t& argsAt) {
  if (!nameChecked) {
    if (member.size() > kMaxNameBytes) return fail(out, Fault::NameTooLong);
    if (!validUtf8(member)) return fail(out, Fault::InvalidUtf8);
  }
  if (args.size() > kMaxArgs) return fail(out, Fault::TooManyArgs);
  // Header, object, kind, reserved byte, name length, name and argument count. With the name "Add"
  // that is 12 + 4 + 1 + 1 + 2 + 3 + 2 = 25, which is also the offset of the first argument; one
  // Int32 argument adds a pass byte and 5 bytes, making 31.
  std::size_t size = kHeaderSize + 4 + 1 + 1 + 2 + member.size() + 2;
  argsAt = size;
  for (const Arg& a : args) {
    if ((a.pass == Pass::RefInt32 && a.value.tag != ValueTag::Int32) ||
        (a.pass == Pass::RefReal64 && a.value.tag != ValueTag::Real64))
      return fail(out, Fault::RefTypeMismatch);
    std::size_t n = 0;
    if (Fault f = measureValue(a.value, n); f != Fault::None) return fail(out, f);
    size += 1 + n;
    // Tested after each argument, so scanning stops as soon as the frame is too large. A call
    // without arguments needs no test, as its name is at most 1024 bytes.
    if (size > kMaxFrame) return fail(out, Fault::FrameTooLarge);
  }
  Writer w(sized(out, size));
  w.header(FrameType::Call, static_cast<std::uint32_t>(size), seq);
  w.fixed<std::uint32_t>(object);
  w.u8(static_cast<std::uint8_t>(kind));
  w.u8(0);
  w.fixed<std::uint16_t>(static_cast<std::uint16_t>(member.size()));
  w.bytes(member);
  w.fixed<std::uint16_t>(static_cast<std::uint16_t>(args.size()));
  for (const Arg& a : args) {
    w.u8(static_cast<std::uint8_t>(a.pass));
    w.value(a.value);
  }
  return Fault::None;
}

}  // namespace

Fault encodeCall(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t object,
                 host::CallKind kind, std::string_view member, std::span<const Arg> args) {
  std::size_t argsAt = 0;
  return encodeCallFrame(out, seq, object, kind, member, args, false, argsAt);
}

Fault CallEncoder::encode(std::vector<std::uint8_t>& out, std::uint32_t seq, std::uint32_t object,
                          host::CallKind kind, std::string_view member, std::span<const Arg> args) {
  // A name that differs from the last accepted one is checked again in encodeCallFrame.
  const bool sameName = named_ && member == member_;
  // The size test notices a buffer that was cleared or resized since, not one overwritten at the
  // same length. The caller must therefore pass the same buffer with the last frame still in it.
  if (sameName && kept_ && object == object_ && kind == kind_ && args.size() == shape_.size() &&
      out.size() == frameSize_) {
    bool sameShape = true;
    for (std::size_t i = 0; i < args.size() && sameShape; ++i)
      sameShape = args[i].pass == shape_[i].pass && args[i].value.tag == shape_[i].tag;
    if (sameShape) {
      // The sequence number sits at offset 8, after the length (4), type (1) and reserved bytes
      // (3). The length needs no update because equal tags without text take equal space, and the
      // type rules for by-reference arguments held when this shape was first encoded.
      Writer(out.data() + 8).fixed<std::uint32_t>(seq);
      Writer w(out.data() + argsAt_);
      for (const Arg& a : args) {
        w.u8(static_cast<std::uint8_t>(a.pass));
        w.value(a.value);
      }
      return Fault::None;
    }
  }
  // Withdrawn before the buffer is touched, so a fault or an early return below leaves no stale
  // frame marked as reusable.
  kept_ = false;
  const Fault f = encodeCallFrame(out, seq, object, kind, member, args, sameName, argsAt_);
  if (f != Fault::None) return f;
  if (!sameName) {
    // Stored only after success, so `member_` never holds a name that failed its checks.
    member_.assign(member);
    named_ = true;
  }
  // Kept for the next call when nothing in it can change the frame's size.
  shape_.resize(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A text may have another length next time, so the frame is not kept. The call itself has
    // succeeded, and its checked name is still remembered.
    if (args[i].value.tag == ValueTag::Text) return Fault::None;
    shape_[i] = {args[i].pass, args[i].value.tag};
  }
  object_ = object;
  kind_ = kind;
  frameSize_ = out.size();
  kept_ = true;
  return Fault::None;
}

Fault encodeReply(std::vector<std::uint8_t>& out, std::uint32_t seq, const Value& result,
                  std::span<const Value> written) {
  if (written.size() > kMaxArgs) return fail(out, Fault::TooManyArgs);
  std::size_t n = 0;
  if (Fault f = measureValue(result, n); f != Fault::None) return fail(out, f);
  std::size_t size = kHeaderSize + 1 + n + 2;
  for (const Value& v : written) {
    if (Fault f = measureValue(v, n); f != Fault::None) return fail(out, f);
    size += n;
    if (size > kMaxFrame) return fail(out, Fault::FrameTooLarge);
  }
  // The test in the loop doesn't run when `written` is empty, and a long text result can exceed
  // the limit by itself.
  if (size > kMaxFrame) return fail(out, Fault::FrameTooLarge);
  Writer w(sized(out, size));
  w.header(FrameType::Reply, static_cast<std::uint32_t>(size), seq);
  w.u8(0);
  w.value(result);
  w.fixed<std::uint16_t>(static_cast<std::uint16_t>(written.size()));
  for (const Value& v : written) w.value(v);
  return Fault::None;
}

Fault encodeErrorReply(std::vector<std::uint8_t>& out, std::uint32_t seq,
                       std::string_view description) {
  beginFrame(out, FrameType::Reply, seq);
  putU8(out, 1);
  // A description that isn't valid UTF-8 is refused here, not repaired; sanitizeUtf8 has to be
  // applied beforehand.
  if (Fault f = putText(out, description); f != Fault::None) return fail(out, f);
  return finishFrame(out);
}

Fault encodeRelease(std::vector<std::uint8_t>& out, std::uint32_t seq,
                    std::span<const std::uint32_t> ids) {
  // The count is limited before anything is appended: (1048576 - 12 - 4) / 4 = 262140 ids, which
  // fill a frame of exactly kMaxFrame bytes.
  if (ids.size() > (kMaxFrame - kHeaderSize - 4) / 4) return fail(out, Fault::FrameTooLarge);
  beginFrame(out, FrameType::Release, seq);
  putU32(out, static_cast<std::uint32_t>(ids.size()));
  for (std::uint32_t id : ids) putU32(out, id);
  return finishFrame(out);
}

}  // namespace ipc::wire
