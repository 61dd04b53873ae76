#pragma once

// The export table of one connection: the objects the server holds for its
// client, under the non-zero ids the client names them by. Freed ids are
// reused; the same object answered twice gets two ids.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Variant.h"

namespace ipc {

class HandleTable {
 public:
  // Ids one connection may hold; beyond, add() answers 0.
  static constexpr std::size_t kMaxHandles = 1u << 20;

  // `total` counts the handles of every table of a server.
  explicit HandleTable(std::atomic<std::size_t>& total) : total_(total) {}
  ~HandleTable() { clear(); }
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // The new id, or 0 when the table is full.
  std::uint32_t add(host::ObjectRef obj);
  // Unknown ids are ignored.
  void drop(std::uint32_t id);
  // Null for an unknown id.
  const host::ObjectRef* find(std::uint32_t id) const {
    if (id == 0 || id > slots_.size() || !slots_[id - 1]) return nullptr;
    return &slots_[id - 1];
  }
  void clear();
  std::size_t size() const { return live_; }

 private:
  std::atomic<std::size_t>& total_;
  std::vector<host::ObjectRef> slots_;  // id = index + 1
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
};

}  // namespace ipc
