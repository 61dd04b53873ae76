/*
 * Translates between host variants and the values of the wire protocol, and stores what a reply
 * writes back into the caller's by-reference arguments. On the way out argToWire settles how an
 * argument is passed and toWire converts its content; on the way in fromWire builds the variant.
 * Objects cross as handles, which the caller's Objects maps to and from references, so nothing is
 * remembered here between calls. Writing back first tries a cheap path for plain numbers and
 * otherwise takes the general one.
 */
#include "ipc/Marshal.h"

#include <new>
#include <string>

#include "ipc/Failure.h"

namespace ipc::marshal {

// Sets the tag and the one field that goes with it; the other fields of a reused value keep their
// old content.
void toWire(const host::Variant& v, Objects& objects, wire::Value& out) {
  using host::VarType;
  using wire::ValueTag;
  switch (v.type()) {
    case VarType::Empty:
      out.tag = ValueTag::Empty;
      return;
    case VarType::Null:
      out.tag = ValueTag::Null;
      return;
    case VarType::Bool:
      out.tag = ValueTag::Bool;
      out.boolean = v.asBool();
      return;
    case VarType::Int32:
      out.tag = ValueTag::Int32;
      out.int32 = v.asInt();
      return;
    case VarType::Real64:
      out.tag = ValueTag::Real64;
      out.real = v.asReal();
      return;
    case VarType::Text:
      out.tag = ValueTag::Text;
      out.text = v.asText();
      return;
    case VarType::Object:
      out.tag = ValueTag::Object;
      // A null reference is a legal value and travels as kNoObject; exportObject would refuse it.
      out.handle = v.asObject() ? objects.exportObject(v.asObject()) : wire::kNoObject;
      return;
    case VarType::RefInt32:
    case VarType::RefReal64:
    case VarType::RefVariant:
      // argToWire has already taken off one level of reference, so coming from there this is a
      // by-reference variant that itself holds a reference.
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
  // Reached only by a tag outside the enumeration, which becomes an empty variant.
  return {};
}

void assignFromWire(const wire::Value& v, Objects& objects, host::Variant& out) {
  // Building a text or a proxy can fail, so the new variant is finished before the old one is
  // given up. The other kinds are rebuilt in place below, where a throw between destruction and
  // construction would leave no variant at all.
  if (v.tag == wire::ValueTag::Text || v.tag == wire::ValueTag::Object) {
    out = fromWire(v, objects);  // may throw, leaving `out` as it was
    return;
  }
  // By a conversion that cannot throw.
  out.~Variant();
  ::new (&out) host::Variant(fromWire(v, objects));
}

namespace {

// The usual answer: only integers and reals, each written back to an
// argument passed by reference as exactly that. Every value is checked
// before any is stored, as on the general path, but no variant is staged
// (making and dropping them costs more than the rest of taking the reply).
// False, with nothing stored, for any other answer.
bool writeBackScalars(const host::CallerArguments& args, std::span<const wire::Value> written) {
  // Counts the by-reference arguments passed so far, which is the index into written. For a value,
  // a RefInt32 and a RefReal64 answered with 7 and 2.5, the checks end with k at 2, then 7 goes to
  // the second argument and 2.5 to the third.
  std::size_t k = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const host::Pass pass = args.pass(i);
    if (pass == host::Pass::Value) continue;
    if (k == written.size()) return false;
    const wire::ValueTag tag = written[k++].tag;
    // The kinds must match exactly: an integer for a real is not widened, and a RefVariant always
    // leaves for the general path.
    if (!(pass == host::Pass::RefInt32 && tag == wire::ValueTag::Int32) &&
        !(pass == host::Pass::RefReal64 && tag == wire::ValueTag::Real64))
      return false;
  }
  // Values left over mean the reply has more of them than there are references.
  if (k != written.size()) return false;
  k = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const host::Variant& a = args.value(i);
    if (a.type() == host::VarType::RefInt32)
      a.refInt() = written[k++].int32;
    else if (a.type() == host::VarType::RefReal64)
      a.refReal() = written[k++].real;
  }
  return true;
}

}  // namespace

host::CallerArguments::Refused writeBack(const host::CallerArguments& args,
                                         std::span<const wire::Value> written, Objects& objects) {
  // Falling through is safe to repeat from the start, because a false answer has stored nothing.
  if (!written.empty() && writeBackScalars(args, written)) {
    host::CallerArguments::Refused stored;
    // The scalar path succeeds only when both counts agree, so one size serves for both.
    stored.written = stored.refs = written.size();
    return stored;
  }
  return args.writeBack(written.size(), [&](std::size_t, std::size_t k, host::Variant& out) {
    assignFromWire(written[k], objects, out);
  });
}

// A by-reference argument is sent with its current value, so the server receives the input as well
// as the way it was passed.
void argToWire(const host::Variant& a, Objects& objects, wire::Arg& out) {
  switch (a.type()) {
    case host::VarType::RefInt32:
      out.pass = wire::Pass::RefInt32;
      out.value.tag = wire::ValueTag::Int32;
      out.value.int32 = a.refInt();
      return;
    case host::VarType::RefReal64:
      out.pass = wire::Pass::RefReal64;
      out.value.tag = wire::ValueTag::Real64;
      out.value.real = a.refReal();
      return;
    case host::VarType::RefVariant:
      out.pass = wire::Pass::RefVariant;
      return toWire(a.refVariant(), objects, out.value);
    default:
      out.pass = wire::Pass::Value;
      return toWire(a, objects, out.value);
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
  // Keeps an error message printable even for a tag outside the enumeration.
  return "unknown value";
}

}  // namespace ipc::marshal
