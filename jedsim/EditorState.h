#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Variant.h"
#include "jedsim/AdjoinIndex.h"
#include "jedsim/Editor.h"

namespace jedsim {

inline constexpr int kSelectionModes = 7;

// One multiselection: the order the user picked the items in, and where each
// item stands in it, so that membership and position answer at once.
class Selection {
 public:
  const std::vector<std::int32_t>& order() const { return order_; }
  std::size_t size() const { return order_.size(); }
  bool add(std::int32_t index);
  bool remove(std::int32_t index);
  void clear();
  // Position in the selection, -1 when absent.
  std::int32_t find(std::int32_t index) const;

 private:
  std::vector<std::int32_t> order_;
  std::unordered_map<std::int32_t, std::int32_t> position_;
};

// Everything the editor holds. The automation objects share it with the
// Editor, so a handle outlives neither its level nor its call log.
//
// One thread at a time: the in-process tests call from one thread and the
// server answers calls on its serving thread only. A view that reads the
// level from another thread will need a mutex around invoke() and its reads.
struct Editor::State {
  std::vector<Sector> sectors;
  std::vector<Thing> things;
  std::vector<Light> lights;
  std::array<Selection, kSelectionModes> selections;
  int mapMode = 0;
  std::int32_t currentThing = -1;
  std::int32_t currentSector = -1, currentSurface = -1;
  host::Variant version{0.9};
  host::Variant mots{false};

  AdjoinIndex adjoinIndex;

  bool recording = false;
  std::vector<CallRecord> calls;
  std::function<void(const std::string&)> logSink;
  std::int64_t failAt = 0;
  std::int64_t exitAt = 0;
  std::int64_t callCount = 0;
  long liveHandles = 0;
  std::function<void()> changeListener;
  // Raised by every change to what a save writes (see Editor::revision).
  std::uint64_t revision = 0;
};

// The application object over a state (defined with the other objects).
host::ObjectRef makeApplication(const std::shared_ptr<Editor::State>& state);

}  // namespace jedsim
