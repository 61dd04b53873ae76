/*
 * Holds the out-of-line parts of Variant: building, moving and destroying the owned text or
 * object, following references, comparing, and describing values for logs. The inline constructors
 * and assignments in the header call the owning helpers only after checking owns(), and type_ is
 * what tells them which union member is alive. A new kind needs a case in the name, comparison and
 * description switches here.
 */
#include "host/Variant.h"

#include <bit>
#include <cstdio>

#include "host/Dispatch.h"

namespace host {
namespace {
// Compares with the type's own ==, so it suits integers, Currency and Decimal; the floating kinds
// are compared by bits instead.
template <class T>
bool same(const Variant& a, const Variant& b) {
  return a.as<T>() == b.as<T>();
}
}  // namespace

const char* varTypeName(VarType t) {
  // There is no default label, so a compiler can warn when a kind is left out; the final return
  // serves values outside the enumeration.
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
    case VarType::Int16:
      return "16-bit integer";
    case VarType::Real32:
      return "32-bit real";
    case VarType::Currency:
      return "currency";
    case VarType::Date:
      return "date";
    case VarType::Int64:
      return "64-bit integer";
    case VarType::UInt64:
      return "unsigned 64-bit integer";
    case VarType::UInt8:
      return "byte";
    case VarType::Int8:
      return "8-bit integer";
    case VarType::UInt16:
      return "unsigned 16-bit integer";
    case VarType::UInt32:
      return "unsigned 32-bit integer";
    case VarType::Decimal:
      return "decimal";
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

// Needs an owning source and no live member in this union, as placement new would overwrite one
// without destroying it. If copying the text throws, the copy constructor fails and no destructor
// runs on the unbuilt member.
void Variant::copyOwned(const Variant& other) {
  if (other.type_ == VarType::Text)
    new (&text_) std::string(other.text_);
  else
    new (&object_) ObjectRef(other.object_);
}

// The source keeps its kind and a live, moved-from member, so its own destructor still has
// something valid to destroy.
void Variant::moveOwned(Variant& other) noexcept {
  if (other.type_ == VarType::Text)
    new (&text_) std::string(std::move(other.text_));
  else
    new (&object_) ObjectRef(std::move(other.object_));
}

// Leaves type_ unchanged, so the caller must be the destructor or store a new kind and value at
// once; otherwise the same member would be destroyed twice.
void Variant::dropOwned() noexcept {
  if (type_ == VarType::Text)
    text_.~basic_string();
  else
    object_.~ObjectRef();
}

void Variant::wrongKind() {
  throw std::bad_variant_access();
}

// Follows one level only: a reference to a variant that itself holds a RefInt32 gives back that
// RefInt32. The result is a copy, and the storage pointed at must still exist.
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
  // No numeric conversion takes place: an Int32 of 5 and an Int64 of 5 are unequal.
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
      // Comparing bits makes a NaN equal to an identical NaN, and 0.0 different from -0.0, the
      // reverse of == on doubles.
      return std::bit_cast<std::uint64_t>(a.asReal()) == std::bit_cast<std::uint64_t>(b.asReal());
    case VarType::Text:
      return a.asText() == b.asText();
    case VarType::Object:
      // Compares the pointers held, so two empty handles are equal.
      return a.asObject() == b.asObject();
    case VarType::RefInt32:
      return &a.refInt() == &b.refInt();
    case VarType::RefReal64:
      return &a.refReal() == &b.refReal();
    case VarType::RefVariant:
      return &a.refVariant() == &b.refVariant();
    case VarType::Real32:
      return std::bit_cast<std::uint32_t>(a.as<float>()) ==
             std::bit_cast<std::uint32_t>(b.as<float>());
    case VarType::Date:
      return std::bit_cast<std::uint64_t>(a.as<Date>().days) ==
             std::bit_cast<std::uint64_t>(b.as<Date>().days);
    case VarType::Int16:
      return same<std::int16_t>(a, b);
    case VarType::Currency:
      return same<Currency>(a, b);
    case VarType::Int64:
      return same<std::int64_t>(a, b);
    case VarType::UInt64:
      return same<std::uint64_t>(a, b);
    case VarType::UInt8:
      return same<std::uint8_t>(a, b);
    case VarType::Int8:
      return same<std::int8_t>(a, b);
    case VarType::UInt16:
      return same<std::uint16_t>(a, b);
    case VarType::UInt32:
      return same<std::uint32_t>(a, b);
    case VarType::Decimal:
      // Compares field by field, not by value: low 10 with scale 1 and low 1 with scale 0 both
      // mean 1 but are unequal.
      return same<Decimal>(a, b);
  }
  return false;
}

std::string Variant::describe() const {
  // The longest text built here, a negative Decimal with every number at full width, takes 62
  // characters plus the terminator; snprintf would cut off anything longer than the buffer.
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
      // Seventeen significant digits tell any two different doubles apart, so 0.1 shows as
      // 0.10000000000000001.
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
      // Recurses, adding one ampersand per level: a reference to a variant that refers to an
      // integer 5 gives "&&5".
      return "&" + refVariant().describe();
    case VarType::Int16:
      return std::to_string(as<std::int16_t>()) + " (16-bit)";
    case VarType::Real32:
      // Nine digits are enough to identify a float; 0.1f shows as 0.100000001.
      std::snprintf(buf, sizeof buf, "%.9g (32-bit)", static_cast<double>(as<float>()));
      return buf;
    case VarType::Currency: {
      const std::int64_t c = as<Currency>().scaled;
      // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
      // counterpart does not fit in a signed integer.
      const std::uint64_t magnitude =
          c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
      // The sign is printed separately because the whole part may be zero: -5 gives "-0.0005".
      // Padding to four digits keeps 10005 as "1.0005" rather than "1.5".
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu (currency)", c < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000),
                    static_cast<unsigned long long>(magnitude % 10000));
      return buf;
    }
    case VarType::Date:
      std::snprintf(buf, sizeof buf, "%.17g (date)", as<Date>().days);
      return buf;
    case VarType::Int64:
      return std::to_string(as<std::int64_t>()) + " (64-bit)";
    case VarType::UInt64:
      return std::to_string(as<std::uint64_t>()) + " (unsigned 64-bit)";
    case VarType::UInt8:
      // The byte is promoted to int, so 65 prints as digits and not as a letter.
      return std::to_string(as<std::uint8_t>()) + " (byte)";
    case VarType::Int8:
      return std::to_string(as<std::int8_t>()) + " (8-bit)";
    case VarType::UInt16:
      return std::to_string(as<std::uint16_t>()) + " (unsigned 16-bit)";
    case VarType::UInt32:
      return std::to_string(as<std::uint32_t>()) + " (unsigned 32-bit)";
    case VarType::Decimal: {
      // Shown as a formula because the 96-bit integer fits no built-in type used here; low 150
      // with scale 2 gives "(0 * 2^64 + 150) / 10^2 (decimal)", meaning 1.5.
      const Decimal& d = as<Decimal>();
      std::snprintf(buf, sizeof buf, "%s(%u * 2^64 + %llu) / 10^%u (decimal)",
                    d.negative ? "-" : "", d.high, static_cast<unsigned long long>(d.low), d.scale);
      return buf;
    }
  }
  return "?";
}

}  // namespace host
