#include "jedsim/LevelSaver.h"

#include <utility>

namespace jedsim {

LevelSaver::LevelSaver(const Editor& editor, std::string path, LevelFileSystem* system)
    : editor_(editor),
      path_(std::move(path)),
      system_(system),
      takenRevision_(editor.revision()),
      savedRevision_(editor.revision()) {}

std::shared_ptr<const Editor> LevelSaver::takeChanges() {
  if (editor_.revision() == takenRevision_.load()) return nullptr;
  auto copy = editor_.copyLevel();
  takenRevision_ = copy->revision();
  return copy;
}

void LevelSaver::write(const Editor& level) {
  try {
    level.save(path_, system_);
  } catch (...) {
    // Copied again at the next chance, changed or not; unless a newer copy
    // is already taken, whose write covers this one.
    std::uint64_t taken = level.revision();
    takenRevision_.compare_exchange_strong(taken, savedRevision_);
    throw;
  }
  savedRevision_ = level.revision();
  written_ = true;
  ++saves_;
}

bool LevelSaver::saveFinal() {
  if (written_ && editor_.revision() == savedRevision_) return false;
  takenRevision_ = editor_.revision();
  write(editor_);
  return true;
}

}  // namespace jedsim
