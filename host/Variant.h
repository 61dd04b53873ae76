#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>  // std::bad_variant_access

namespace host {

class Dispatch;
// A handle to a late-bound object. The object is released when the last
// handle to it is reassigned or goes out of scope.
using ObjectRef = std::shared_ptr<Dispatch>;

enum class VarType : std::uint8_t {
  Empty,
  Null,
  Bool,
  Int32,
  Real64,
  Text,
  Object,
  RefInt32,    // points at a caller's 32-bit integer
  RefReal64,   // points at a caller's 64-bit real
  RefVariant,  // points at a caller's variant
  // The further kinds a platform automation server may answer; ours never
  // makes them, the COM backend takes them exactly as answered.
  Int16,
  Real32,
  Currency,  // a count of ten-thousandths
  Date,      // days since 30 December 1899, the fraction the time of day
  Int64,
  UInt64,
  UInt8,
  Int8,
  UInt16,
  UInt32,
  Decimal,  // a 96-bit integer, a sign and a power-of-ten scale
};

// value = scaled / 10 000
struct Currency {
  std::int64_t scaled = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};

struct Date {
  double days = 0;
};

// value = (negative ? -1 : 1) * (high * 2^64 + low) / 10^scale, scale 0..28
struct Decimal {
  std::uint8_t scale = 0;
  bool negative = false;
  std::uint32_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

const char* varTypeName(VarType t);

// The value passed to and returned from late-bound calls. By-reference forms
// point at the caller's storage; the callee writes through them.
//
// A tagged union written out by hand: every late-bound call makes and drops
// a few of these, and for the plain kinds (numbers, references) making,
// copying and dropping one is a store of the kind and the value, with no
// call and no table. Only a text or an object owns anything.
class Variant {
 public:
  struct NullTag {};

  Variant() noexcept {}
  Variant(NullTag) noexcept : type_(VarType::Null) {}
  Variant(bool b) noexcept : Variant(Raw{}, b) {}
  Variant(std::int32_t i) noexcept : Variant(Raw{}, i) {}
  Variant(double d) noexcept : Variant(Raw{}, d) {}
  Variant(std::string s) : type_(VarType::Text) { new (&text_) std::string(std::move(s)); }
  Variant(std::string_view s) : Variant(std::string(s)) {}
  Variant(const char* s) : Variant(std::string(s)) {}
  Variant(ObjectRef o) noexcept : type_(VarType::Object) { new (&object_) ObjectRef(std::move(o)); }
  Variant(Currency c) noexcept : Variant(Raw{}, c) {}
  Variant(Date d) noexcept : Variant(Raw{}, d) {}
  Variant(Decimal d) noexcept : Variant(Raw{}, d) {}
  // The other numeric kinds are made by name only, so that no integer or
  // float argument silently picks one of them.
  static Variant int16(std::int16_t i) { return Variant(Raw{}, i); }
  static Variant real32(float f) { return Variant(Raw{}, f); }
  static Variant int64(std::int64_t i) { return Variant(Raw{}, i); }
  static Variant uint64(std::uint64_t i) { return Variant(Raw{}, i); }
  static Variant uint8(std::uint8_t i) { return Variant(Raw{}, i); }
  static Variant int8(std::int8_t i) { return Variant(Raw{}, i); }
  static Variant uint16(std::uint16_t i) { return Variant(Raw{}, i); }
  static Variant uint32(std::uint32_t i) { return Variant(Raw{}, i); }

  static Variant null() { return Variant(NullTag{}); }
  static Variant ref(std::int32_t& i) { return Variant(Raw{}, &i); }
  static Variant ref(double& d) { return Variant(Raw{}, &d); }
  static Variant ref(Variant& v) { return Variant(Raw{}, &v); }

  Variant(const Variant& other) : type_(other.type_) {
    if (other.owns())
      copyOwned(other);
    else
      plain_ = other.plain_;
  }
  // A moved-from text or object is left empty of its kind.
  Variant(Variant&& other) noexcept : type_(other.type_) {
    if (other.owns())
      moveOwned(other);
    else
      plain_ = other.plain_;
  }
  Variant& operator=(const Variant& other) {
    if (this == &other) return *this;
    if (!owns() && !other.owns()) {
      type_ = other.type_;
      plain_ = other.plain_;
      return *this;
    }
    Variant copy(other);  // may throw; *this is untouched then
    return *this = std::move(copy);
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this == &other) return *this;
    if (owns()) dropOwned();
    type_ = other.type_;
    if (other.owns())
      moveOwned(other);
    else
      plain_ = other.plain_;
    return *this;
  }
  ~Variant() {
    if (owns()) dropOwned();
  }

  VarType type() const { return type_; }
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isRef() const {
    return type() == VarType::RefInt32 || type() == VarType::RefReal64 ||
           type() == VarType::RefVariant;
  }

  // Raw accessors; the caller has checked type(). A wrong kind throws
  // std::bad_variant_access.
  // Conversions live in Conversions.h.
  bool asBool() const { return as<bool>(); }
  std::int32_t asInt() const { return as<std::int32_t>(); }
  double asReal() const { return as<double>(); }
  const std::string& asText() const { return as<std::string>(); }
  const ObjectRef& asObject() const { return as<ObjectRef>(); }
  std::int32_t& refInt() const { return *as<std::int32_t*>(); }
  double& refReal() const { return *as<double*>(); }
  Variant& refVariant() const { return *as<Variant*>(); }
  // Any further kind, by its C++ type: as<std::int16_t>(), as<Currency>(), ...
  template <class T>
  const T& as() const {
    if (type_ != kindOf<T>()) wrongKind();
    if constexpr (std::is_same_v<T, std::string>)
      return text_;
    else if constexpr (std::is_same_v<T, ObjectRef>)
      return object_;
    else
      return plain_.*plainMember<T>();
  }

  // The value itself, or for a by-reference form the value it points at.
  Variant deref() const;

  // Same type and same value; reals compare by bit pattern, objects by
  // identity, references by target address.
  friend bool operator==(const Variant& a, const Variant& b);

  // For logs and test messages, e.g. "int 5", "real 0.25", "text \"a\"".
  std::string describe() const;

 private:
  struct Raw {};
  template <class T>
  Variant(Raw, T value) noexcept : type_(kindOf<T>()) {
    std::construct_at(&(plain_.*plainMember<T>()), value);
  }

  // The kind each C++ type is held as.
  template <class T>
  static constexpr VarType kindOf() {
    if constexpr (std::is_same_v<T, bool>)
      return VarType::Bool;
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return VarType::Int32;
    else if constexpr (std::is_same_v<T, double>)
      return VarType::Real64;
    else if constexpr (std::is_same_v<T, std::string>)
      return VarType::Text;
    else if constexpr (std::is_same_v<T, ObjectRef>)
      return VarType::Object;
    else if constexpr (std::is_same_v<T, std::int32_t*>)
      return VarType::RefInt32;
    else if constexpr (std::is_same_v<T, double*>)
      return VarType::RefReal64;
    else if constexpr (std::is_same_v<T, Variant*>)
      return VarType::RefVariant;
    else if constexpr (std::is_same_v<T, std::int16_t>)
      return VarType::Int16;
    else if constexpr (std::is_same_v<T, float>)
      return VarType::Real32;
    else if constexpr (std::is_same_v<T, Currency>)
      return VarType::Currency;
    else if constexpr (std::is_same_v<T, Date>)
      return VarType::Date;
    else if constexpr (std::is_same_v<T, std::int64_t>)
      return VarType::Int64;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
      return VarType::UInt64;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
      return VarType::UInt8;
    else if constexpr (std::is_same_v<T, std::int8_t>)
      return VarType::Int8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return VarType::UInt16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return VarType::UInt32;
    else if constexpr (std::is_same_v<T, Decimal>)
      return VarType::Decimal;
    else
      static_assert(sizeof(T) == 0, "not a kind a Variant holds");
  }
  // Where in Plain each plain kind lives.
  template <class T>
  static constexpr auto plainMember() {
    if constexpr (std::is_same_v<T, bool>)
      return &Plain::b;
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return &Plain::i32;
    else if constexpr (std::is_same_v<T, double>)
      return &Plain::r64;
    else if constexpr (std::is_same_v<T, std::int32_t*>)
      return &Plain::refInt;
    else if constexpr (std::is_same_v<T, double*>)
      return &Plain::refReal;
    else if constexpr (std::is_same_v<T, Variant*>)
      return &Plain::refVariant;
    else if constexpr (std::is_same_v<T, std::int16_t>)
      return &Plain::i16;
    else if constexpr (std::is_same_v<T, float>)
      return &Plain::r32;
    else if constexpr (std::is_same_v<T, Currency>)
      return &Plain::currency;
    else if constexpr (std::is_same_v<T, Date>)
      return &Plain::date;
    else if constexpr (std::is_same_v<T, std::int64_t>)
      return &Plain::i64;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
      return &Plain::u64;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
      return &Plain::u8;
    else if constexpr (std::is_same_v<T, std::int8_t>)
      return &Plain::i8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return &Plain::u16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return &Plain::u32;
    else
      return &Plain::decimal;
  }

  bool owns() const { return type_ == VarType::Text || type_ == VarType::Object; }
  // Out of line: the owning kinds are the rare ones on a call's path.
  void copyOwned(const Variant& other);
  void moveOwned(Variant& other) noexcept;
  void dropOwned() noexcept;
  [[noreturn]] static void wrongKind();

  // Every kind that owns nothing; copied as its bytes.
  union Plain {
    Plain() {}
    bool b;
    std::int32_t i32;
    double r64;
    std::int32_t* refInt;
    double* refReal;
    Variant* refVariant;
    std::int16_t i16;
    float r32;
    Currency currency;
    Date date;
    std::int64_t i64;
    std::uint64_t u64;
    std::uint8_t u8;
    std::int8_t i8;
    std::uint16_t u16;
    std::uint32_t u32;
    Decimal decimal;
  };
  static_assert(std::is_trivially_copyable_v<Plain>);

  VarType type_ = VarType::Empty;
  union {
    Plain plain_;
    std::string text_;
    ObjectRef object_;
  };
};

}  // namespace host
