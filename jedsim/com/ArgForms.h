#pragma once

#include <optional>
#include <string_view>

#include "jedsim/Members.h"

// How each member of the stand-in editor takes its arguments, as its row in
// the member table says, for servers that must coerce what an outside
// caller sends before the model sees it.
namespace jedsim::com {

using jedsim::kInt;
using jedsim::kOutInt;
using jedsim::kOutReal;
using jedsim::kReal;
using jedsim::kValue;

// The arguments of a call of `member`: a method call (or a read, which has
// none) or, when `put`, a property write, whose one value is then the whole
// form. Nothing when the member has no such call: a write to a member that
// is not a property.
std::optional<std::string_view> argForms(Member member, bool put);

// The kind of object a member answers, for the members that answer one.
std::optional<Kind> resultKind(Member member);

}  // namespace jedsim::com
