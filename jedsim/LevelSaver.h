#pragma once

#include <cstdint>
#include <string>

#include "jedsim/Editor.h"

namespace jedsim {

// Writes the editor's level to one path, and only when there is something
// new to write: a client that changed nothing costs no save. The caller
// keeps the level still while a save runs (one thread, or the shared lock).
class LevelSaver {
 public:
  LevelSaver(const Editor& editor, std::string path);

  // Saves when the level changed since it was loaded or last saved; true
  // when it wrote. A failed save throws LevelError and leaves the level
  // marked unsaved, so the next call tries again.
  bool saveChanges();
  // The last save: as saveChanges, and also when nothing was written yet,
  // so that the path holds the level at the end of every run.
  bool saveFinal();

  const std::string& path() const { return path_; }
  long saves() const { return saves_; }

 private:
  bool write();

  const Editor& editor_;
  std::string path_;
  std::uint64_t savedRevision_;
  bool written_ = false;
  long saves_ = 0;
};

}  // namespace jedsim
