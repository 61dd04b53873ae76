#pragma once

// The one path between the host's variants and the values on the wire, for
// both sides. What an object becomes is the side's business: the server
// enters its objects in the connection's handle table, the client names the
// handle behind its proxy.

#include <cstdint>

#include "host/CallArguments.h"
#include "host/Variant.h"
#include "ipc/Wire.h"

namespace ipc::marshal {

class Objects {
 public:
  virtual ~Objects() = default;
  // The handle a non-null object travels as; throws Failure when it cannot.
  virtual std::uint32_t exportObject(const host::ObjectRef& obj) = 0;
  // The object a non-zero handle stands for; throws Failure when it cannot.
  virtual host::ObjectRef importObject(std::uint32_t handle) = 0;
};

// Throws Failure for what the wire cannot carry: a reference inside a
// value, or a kind of variant the protocol has no tag for.
// Written field by field into `out`, which the caller keeps (a value built
// whole and copied stalls on store forwarding, which showed in every call).
void toWire(const host::Variant& v, Objects& objects, wire::Value& out);
host::Variant fromWire(const wire::Value& v, Objects& objects);
// Sets `out` to what `v` stands for; on a throw `out` keeps what it held. A
// plain value is made where it stays: a variant made apart and moved in is
// read back whole, which stalls on the narrower stores that have just made
// it (a few nanoseconds for each value of every call).
void assignFromWire(const wire::Value& v, Objects& objects, host::Variant& out);

// After a success: the values a reply wrote back, stored in the caller's
// by-reference arguments all or none (see host::CallerArguments::writeBack,
// which does it for any answer; integers and reals alone, each for an
// argument passed as exactly that, are checked and stored here directly).
host::CallerArguments::Refused writeBack(const host::CallerArguments& args,
                                         std::span<const wire::Value> written, Objects& objects);

// An argument as the caller passes it: by-reference forms travel with their
// current value and the passing mode that says what may come back.
void argToWire(const host::Variant& a, Objects& objects, wire::Arg& out);

// What a value tag holds, for messages ("real", "text").
const char* tagName(wire::ValueTag t);

}  // namespace ipc::marshal
