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

  static Variant null() { return Variant(NullTag{}); }
  static Variant ref(std::int32_t& i) { return Variant(Ref<std::int32_t>{&i}); }
  static Variant ref(double& d) { return Variant(Ref<double>{&d}); }
  static Variant ref(Variant& v) { return Variant(Ref<Variant>{&v}); }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isRef() const { return type() >= VarType::RefInt32; }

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

  std::variant<std::monostate, NullTag, bool, std::int32_t, double, std::string, ObjectRef,
               Ref<std::int32_t>, Ref<double>, Ref<Variant>>
      v_;
};

}  // namespace host
