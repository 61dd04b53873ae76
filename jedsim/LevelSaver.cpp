#include "jedsim/LevelSaver.h"

#include <utility>

namespace jedsim {

LevelSaver::LevelSaver(const Editor& editor, std::string path)
    : editor_(editor),
      path_(std::move(path)),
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
    level.save(path_);
  } catch (...) {
    takenRevision_ = savedRevision_;  // copy it again next time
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
