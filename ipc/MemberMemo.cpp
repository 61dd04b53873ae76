#include "ipc/MemberMemo.h"

namespace ipc {

bool MemberMemo::Entry::holds(const host::ObjectRef& obj, std::string_view name) const {
  return object == obj.get() && member == name && !owner.owner_before(obj) &&
         !obj.owner_before(owner);
}

host::DispId MemberMemo::lookup(const host::ObjectRef& obj, std::string_view member) {
  // A copy run calls a few members of a few objects in the same order over
  // and over, so the search starts after the entry found last time.
  std::size_t i = next_;
  for (std::size_t k = 0; k < used_; ++k) {
    if (entries_[i].holds(obj, member)) {
      next_ = i + 1 == used_ ? 0 : i + 1;
      return entries_[i].id;
    }
    i = i + 1 == used_ ? 0 : i + 1;
  }
  const host::DispId id = obj->lookup(member);
  // Filled up first, then replaced in turn.
  const std::size_t slot = used_ < kEntries ? used_++ : victim_;
  if (used_ == kEntries) victim_ = slot + 1 == kEntries ? 0 : slot + 1;
  Entry& e = entries_[slot];
  e.owner = obj;
  e.object = obj.get();
  e.member.assign(member);
  e.id = id;
  next_ = slot + 1 == used_ ? 0 : slot + 1;
  return id;
}

}  // namespace ipc
