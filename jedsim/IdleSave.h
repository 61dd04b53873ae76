#pragma once

#include <chrono>
#include <cstdint>

namespace jedsim {

// When a level that clients are still changing is saved without waiting for
// them to let go: once it has stood unchanged for a quiet period (a run of
// calls is never that still between two of its calls), and after that once
// more every quiet period while it stands, so that a save that failed is
// tried again. What is offered is saved only when it is new (LevelSaver), so
// a level left alone costs one save, not one per period.
class IdleSave {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuiet{1000};
  // How often a server looks: the save comes between kQuiet and
  // kQuiet + kTick after the last change.
  static constexpr std::chrono::milliseconds kTick{250};

  explicit IdleSave(std::uint64_t revision, Clock::time_point now,
                    std::chrono::milliseconds quiet = kQuiet)
      : quiet_(quiet), revision_(revision), since_(now) {}

  // The level's revision at `now`: true when a save is to be offered now.
  bool due(std::uint64_t revision, Clock::time_point now) {
    if (revision != revision_) {
      revision_ = revision;
      since_ = now;
      return false;
    }
    if (now - since_ < quiet_) return false;
    since_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds quiet_;
  std::uint64_t revision_;
  Clock::time_point since_;
};

}  // namespace jedsim
