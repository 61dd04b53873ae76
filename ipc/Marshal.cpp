#include "ipc/Marshal.h"

#include <string>

#include "ipc/Failure.h"

namespace ipc::marshal {

wire::Value toWire(const host::Variant& v, Objects& objects) {
  using host::VarType;
  switch (v.type()) {
    case VarType::Empty:
      return wire::Value::empty();
    case VarType::Null:
      return wire::Value::null();
    case VarType::Bool:
      return wire::Value::ofBool(v.asBool());
    case VarType::Int32:
      return wire::Value::ofInt(v.asInt());
    case VarType::Real64:
      return wire::Value::ofReal(v.asReal());
    case VarType::Text:
      return wire::Value::ofText(v.asText());
    case VarType::Object:
      return wire::Value::ofObject(v.asObject() ? objects.exportObject(v.asObject())
                                                : wire::kNoObject);
    case VarType::RefInt32:
    case VarType::RefReal64:
    case VarType::RefVariant:
      throw Failure("a reference to a reference cannot be passed");
    default:  // kinds the protocol has no tag for
      break;
  }
  throw Failure(std::string("a value of type ") + host::varTypeName(v.type()) +
                " cannot be passed");
}

host::Variant fromWire(const wire::Value& v, Objects& objects) {
  switch (v.tag) {
    case wire::ValueTag::Empty:
      return {};
    case wire::ValueTag::Null:
      return host::Variant::null();
    case wire::ValueTag::Bool:
      return host::Variant(v.boolean);
    case wire::ValueTag::Int32:
      return host::Variant(v.int32);
    case wire::ValueTag::Real64:
      return host::Variant(v.real);
    case wire::ValueTag::Text:
      return host::Variant(v.text);
    case wire::ValueTag::Object:
      return host::Variant(v.handle == wire::kNoObject ? host::ObjectRef()
                                                       : objects.importObject(v.handle));
  }
  return {};
}

wire::Arg argToWire(const host::Variant& a, Objects& objects) {
  switch (a.type()) {
    case host::VarType::RefInt32:
      return {wire::Pass::RefInt32, wire::Value::ofInt(a.refInt())};
    case host::VarType::RefReal64:
      return {wire::Pass::RefReal64, wire::Value::ofReal(a.refReal())};
    case host::VarType::RefVariant:
      return {wire::Pass::RefVariant, toWire(a.refVariant(), objects)};
    default:
      return {wire::Pass::Value, toWire(a, objects)};
  }
}

const char* tagName(wire::ValueTag t) {
  switch (t) {
    case wire::ValueTag::Empty:
      return "empty";
    case wire::ValueTag::Null:
      return "null";
    case wire::ValueTag::Bool:
      return "boolean";
    case wire::ValueTag::Int32:
      return "integer";
    case wire::ValueTag::Real64:
      return "real";
    case wire::ValueTag::Text:
      return "text";
    case wire::ValueTag::Object:
      return "object";
  }
  return "unknown value";
}

}  // namespace ipc::marshal
