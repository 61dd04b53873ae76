#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "jedsim/Editor.h"

namespace jedsim {

// Writes the editor's level to one path, and only when there is something
// new to write: a client that changed nothing costs no save.
//
// A save can run off the thread that changes the level: takeChanges()
// copies the level (quickly, with the level held still by its caller), and
// write() writes the copy on another thread while calls go on. Writes are
// made one at a time by the caller.
class LevelSaver {
 public:
  // Writes through `system`'s calls, or the real ones for null.
  LevelSaver(const Editor& editor, std::string path, LevelFileSystem* system = nullptr);

  // A copy of the level when it changed since it was last copied or saved,
  // else null.
  std::shared_ptr<const Editor> takeChanges();
  // Writes `level` (the editor or a copy of it). A failed write throws
  // LevelError and leaves the level marked unsaved, so the next
  // takeChanges() copies it again.
  void write(const Editor& level);
  // The last save, with nothing else running: writes the level when it
  // differs from what was written, or when nothing was written yet, so that
  // the path holds the level at the end of every run. True when it wrote.
  bool saveFinal();

  const std::string& path() const { return path_; }
  long saves() const { return saves_; }

 private:
  const Editor& editor_;
  std::string path_;
  LevelFileSystem* system_;
  std::atomic<std::uint64_t> takenRevision_;  // of the last copy taken or level saved
  std::uint64_t savedRevision_;
  bool written_ = false;
  long saves_ = 0;
};

}  // namespace jedsim
