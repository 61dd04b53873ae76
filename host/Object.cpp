/*
 * Turns call answers into handles and raises the error for calls on an empty one.
 */
#include "host/Object.h"

#include <string>

namespace host {

Object Object::fromResult(const Variant& result, std::string_view member) {
  // The kind is tested first because asObject throws std::bad_variant_access on any other.
  if (result.type() != VarType::Object || !result.asObject())
    throw HostError(std::string(member) + " did not answer an object");
  return Object(result.asObject());
}

void Object::noObject(std::string_view member) {
  throw HostError("no object to call " + std::string(member) + " on");
}

}  // namespace host
