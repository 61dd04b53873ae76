#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "host/Dispatch.h"
#include "host/HostError.h"

namespace host {

// A late-bound object handle with the three call forms. Each call looks the
// member up by name and then invokes it; nothing is cached between calls.
class Object {
 public:
  Object() = default;
  explicit Object(ObjectRef ref) : ref_(std::move(ref)) {}
  // Takes the object an answer holds; a non-object answer is a host error.
  static Object fromResult(const Variant& result, std::string_view member);

  bool valid() const { return ref_ != nullptr; }
  const ObjectRef& ref() const { return ref_; }
  void reset() { ref_.reset(); }

  // A method call; arguments are Variants (use Variant::ref for by-reference).
  template <class... Args>
  Variant call(std::string_view member, Args&&... args) const {
    std::array<Variant, sizeof...(Args)> packed{Variant(std::forward<Args>(args))...};
    return invoke(member, CallKind::Method, packed);
  }

  // A method-or-property read without arguments.
  Variant get(std::string_view member) const {
    std::array<Variant, 0> none{};
    return invoke(member, CallKind::Get, none);
  }

  // A property write: member := value.
  void put(std::string_view member, Variant value) const {
    std::array<Variant, 1> packed{std::move(value)};
    invoke(member, CallKind::Put, packed);
  }

 private:
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) const {
    if (!ref_) noObject(member);
    return ref_->call(member, kind, args);
  }
  [[noreturn]] static void noObject(std::string_view member);

  ObjectRef ref_;
};

}  // namespace host
