#include "host/Object.h"

#include <string>

namespace host {

Object Object::fromResult(const Variant& result, std::string_view member) {
  if (result.type() != VarType::Object || !result.asObject())
    throw HostError(std::string(member) + " did not answer an object");
  return Object(result.asObject());
}

Variant Object::invoke(std::string_view member, CallKind kind, std::span<Variant> args) const {
  if (!ref_) throw HostError("no object to call " + std::string(member) + " on");
  const DispId id = ref_->lookup(member);
  return ref_->invoke(id, member, kind, args);
}

}  // namespace host
