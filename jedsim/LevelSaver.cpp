#include "jedsim/LevelSaver.h"

#include <utility>

namespace jedsim {

LevelSaver::LevelSaver(const Editor& editor, std::string path)
    : editor_(editor), path_(std::move(path)), savedRevision_(editor.revision()) {}

bool LevelSaver::saveChanges() {
  return editor_.revision() != savedRevision_ && write();
}

bool LevelSaver::saveFinal() {
  return (!written_ || editor_.revision() != savedRevision_) && write();
}

bool LevelSaver::write() {
  const std::uint64_t revision = editor_.revision();
  editor_.save(path_);
  savedRevision_ = revision;
  written_ = true;
  ++saves_;
  return true;
}

}  // namespace jedsim
