/*
 * Picks a member's call or put form from its table row; an unset put yields nullopt.
 */
#include "jedsim/com/ArgForms.h"

namespace jedsim::com {

std::optional<std::string_view> argForms(Member m, bool put) {
  const MemberInfo& info = memberInfo(m);
  if (!put) return info.call;
  if (!info.put) return std::nullopt;
  return info.put;
}

std::optional<Kind> resultKind(Member m) {
  return memberInfo(m).answers;
}

}  // namespace jedsim::com
