#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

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
class Variant {
 public:
  struct NullTag {};

  Variant() = default;
  Variant(NullTag) : v_(NullTag{}) {}
  Variant(bool b) : v_(b) {}
  Variant(std::int32_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(ObjectRef o) : v_(std::move(o)) {}
  Variant(Currency c) : v_(c) {}
  Variant(Date d) : v_(d) {}
  Variant(Decimal d) : v_(d) {}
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
  static Variant ref(std::int32_t& i) { return Variant(Ref<std::int32_t>{&i}); }
  static Variant ref(double& d) { return Variant(Ref<double>{&d}); }
  static Variant ref(Variant& v) { return Variant(Ref<Variant>{&v}); }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isRef() const {
    return type() == VarType::RefInt32 || type() == VarType::RefReal64 ||
           type() == VarType::RefVariant;
  }

  // Raw accessors; the caller has checked type(). Conversions live in
  // Conversions.h.
  bool asBool() const { return std::get<bool>(v_); }
  std::int32_t asInt() const { return std::get<std::int32_t>(v_); }
  double asReal() const { return std::get<double>(v_); }
  const std::string& asText() const { return std::get<std::string>(v_); }
  const ObjectRef& asObject() const { return std::get<ObjectRef>(v_); }
  std::int32_t& refInt() const { return *std::get<Ref<std::int32_t>>(v_).p; }
  double& refReal() const { return *std::get<Ref<double>>(v_).p; }
  Variant& refVariant() const { return *std::get<Ref<Variant>>(v_).p; }
  // Any further kind, by its C++ type: as<std::int16_t>(), as<Currency>(), ...
  template <class T>
  const T& as() const {
    return std::get<T>(v_);
  }

  // The value itself, or for a by-reference form the value it points at.
  Variant deref() const;

  // Same type and same value; reals compare by bit pattern, objects by
  // identity, references by target address.
  friend bool operator==(const Variant& a, const Variant& b);

  // For logs and test messages, e.g. "int 5", "real 0.25", "text \"a\"".
  std::string describe() const;

 private:
  template <class T>
  struct Ref {
    T* p;
  };
  template <class T>
  explicit Variant(Ref<T> r) : v_(r) {}
  struct Raw {};
  template <class T>
  Variant(Raw, T value) : v_(value) {}

  // In the order of VarType.
  std::variant<std::monostate, NullTag, bool, std::int32_t, double, std::string, ObjectRef,
               Ref<std::int32_t>, Ref<double>, Ref<Variant>, std::int16_t, float, Currency, Date,
               std::int64_t, std::uint64_t, std::uint8_t, std::int8_t, std::uint16_t, std::uint32_t,
               Decimal>
      v_;
};

}  // namespace host
