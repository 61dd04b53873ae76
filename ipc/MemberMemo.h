#pragma once

// The member ids one connection's objects answered for names, so that the
// server looks a name up once per object instead of on every call. An
// object is known by its address and by its shared pointer's owner, held
// weakly: the memo keeps no object alive, and the owner of an object that
// died is not reused while the memo still refers to it, so a new object at
// the same address is never taken for the old one.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/Dispatch.h"

namespace ipc {

class MemberMemo {
 public:
  // The id `obj` answers for `member`: remembered, or looked up now (a
  // lookup that fails is not remembered, and its error goes on).
  host::DispId lookup(const host::ObjectRef& obj, std::string_view member);

 private:
  struct Entry {
    std::weak_ptr<host::Dispatch> owner;
    const host::Dispatch* object = nullptr;
    std::string member;
    host::DispId id = 0;
    bool holds(const host::ObjectRef& obj, std::string_view name) const;
  };
  static constexpr std::size_t kEntries = 16;
  std::array<Entry, kEntries> entries_;
  std::size_t used_ = 0;
  std::size_t next_ = 0;    // where the next search starts
  std::size_t victim_ = 0;  // the entry replaced next once all are used
};

}  // namespace ipc
