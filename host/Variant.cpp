#include "host/Variant.h"

#include <bit>
#include <cstdio>

#include "host/Dispatch.h"

namespace host {

const char* varTypeName(VarType t) {
  switch (t) {
    case VarType::Empty:
      return "empty";
    case VarType::Null:
      return "null";
    case VarType::Bool:
      return "boolean";
    case VarType::Int32:
      return "integer";
    case VarType::Real64:
      return "real";
    case VarType::Text:
      return "text";
    case VarType::Object:
      return "object";
    case VarType::RefInt32:
      return "integer by reference";
    case VarType::RefReal64:
      return "real by reference";
    case VarType::RefVariant:
      return "variant by reference";
  }
  return "unknown";
}

const char* callKindName(CallKind k) {
  switch (k) {
    case CallKind::Method:
      return "method";
    case CallKind::Get:
      return "read";
    case CallKind::Put:
      return "put";
  }
  return "unknown";
}

Variant Variant::deref() const {
  switch (type()) {
    case VarType::RefInt32:
      return Variant(refInt());
    case VarType::RefReal64:
      return Variant(refReal());
    case VarType::RefVariant:
      return refVariant();
    default:
      return *this;
  }
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::Bool:
      return a.asBool() == b.asBool();
    case VarType::Int32:
      return a.asInt() == b.asInt();
    case VarType::Real64:
      return std::bit_cast<std::uint64_t>(a.asReal()) == std::bit_cast<std::uint64_t>(b.asReal());
    case VarType::Text:
      return a.asText() == b.asText();
    case VarType::Object:
      return a.asObject() == b.asObject();
    case VarType::RefInt32:
      return &a.refInt() == &b.refInt();
    case VarType::RefReal64:
      return &a.refReal() == &b.refReal();
    case VarType::RefVariant:
      return &a.refVariant() == &b.refVariant();
  }
  return false;
}

std::string Variant::describe() const {
  char buf[64];
  switch (type()) {
    case VarType::Empty:
      return "empty";
    case VarType::Null:
      return "null";
    case VarType::Bool:
      return asBool() ? "true" : "false";
    case VarType::Int32:
      return std::to_string(asInt());
    case VarType::Real64:
      std::snprintf(buf, sizeof buf, "%.17g", asReal());
      return buf;
    case VarType::Text:
      return "\"" + asText() + "\"";
    case VarType::Object:
      return "object";
    case VarType::RefInt32:
      return "&" + std::to_string(refInt());
    case VarType::RefReal64:
      std::snprintf(buf, sizeof buf, "&%.17g", refReal());
      return buf;
    case VarType::RefVariant:
      return "&" + refVariant().describe();
  }
  return "?";
}

}  // namespace host
