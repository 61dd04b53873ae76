#pragma once

#include <optional>
#include <string_view>

#include "jedsim/Members.h"

// How each member of the stand-in editor takes its arguments, for servers
// that must coerce what an outside caller sends before the model sees it.
namespace jedsim::com {

// One letter per argument, in call order:
//   'i' a 32-bit integer, by value or by reference (read only)
//   'r' a 64-bit real, by value or by reference (read only)
//   'I' a 32-bit integer written back through a reference
//   'R' a 64-bit real written back through a reference
//   'v' a value kept as it comes (a property written back unchanged)
inline constexpr char kInt = 'i', kReal = 'r', kOutInt = 'I', kOutReal = 'R', kValue = 'v';

// The arguments of a call of `member` on an object of `kind`: a method call
// (or a read, which has none) or, when `put`, a property write, whose one
// value is then the whole form. Nothing when the member has no such call:
// a write to a member that is not a property.
std::optional<std::string_view> argForms(Kind kind, Member member, bool put);

// The kind of object a member answers, for the members that answer one.
std::optional<Kind> resultKind(Member member);

}  // namespace jedsim::com
