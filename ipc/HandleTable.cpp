/*
 * Keeps objects in a vector whose empty slots are recycled, last freed first; an id is the slot's
 * index plus one, which leaves 0 free to mean failure.
 */
#include "ipc/HandleTable.h"

#include <utility>

namespace ipc {

std::uint32_t HandleTable::add(host::ObjectRef obj) {
  std::uint32_t slot = 0;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    slots_[slot] = std::move(obj);
  } else {
    if (slots_.size() >= kMaxHandles) return 0;
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(std::move(obj));
  }
  ++live_;
  total_.fetch_add(1, std::memory_order_relaxed);
  return slot + 1;
}

void HandleTable::drop(std::uint32_t id) {
  if (find(id) == nullptr) return;
  // Moved out first: the object's destructor may do anything, even call back.
  host::ObjectRef gone = std::move(slots_[id - 1]);
  slots_[id - 1].reset();
  free_.push_back(id - 1);
  --live_;
  total_.fetch_sub(1, std::memory_order_relaxed);
}

void HandleTable::clear() {
  // drop() goes through find(), so slots already emptied are skipped and neither counter is
  // lowered twice.
  for (std::uint32_t id = 1; id <= slots_.size(); ++id) drop(id);
  slots_.clear();
  free_.clear();
}

}  // namespace ipc
