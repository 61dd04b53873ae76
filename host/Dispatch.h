#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/Variant.h"

namespace host {

// How a member is invoked. A call with no arguments that wants a result is a
// method-or-property read (Get); a property write is Put, its value the last
// argument; every other call is a Method.
enum class CallKind : std::uint8_t { Method = 1, Get = 2, Put = 3 };

const char* callKindName(CallKind k);

using DispId = std::int32_t;

// The one late-bound interface. The object kinds, the engine and the window
// see only this; the in-process stand-in, the cross-process proxy and any
// platform automation runtime sit behind it. Every failure is a HostError.
class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // Looks a member name up. Implementations that resolve names on the far
  // side may defer an unknown name's failure to invoke().
  virtual DispId lookup(std::string_view member) = 0;

  // Invokes a looked-up member. By-reference arguments receive what the host
  // wrote into them before this returns.
  virtual Variant invoke(DispId id, std::string_view member, CallKind kind,
                         std::span<Variant> args) = 0;

  // One call of a member by name: lookup(), then invoke(). A backend may do
  // both in one go; every call of the object kinds comes through here, so
  // this is the one virtual call on their path.
  virtual Variant call(std::string_view member, CallKind kind, std::span<Variant> args) {
    return invoke(lookup(member), member, kind, args);
  }
};

}  // namespace host
