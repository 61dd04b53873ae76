#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "jedsim/Editor.h"
#include "jedsim/IdleSave.h"
#include "jedsim/LevelSaver.h"
#include "jedsim/Options.h"
#include "jedsim/com/ClassFactory.h"

namespace jedsim::com {

// The level a COM server serves: loaded from the command line's level file
// with its switches applied (--log, --fail-at, --exit-at), and saved to
// --save when a client that changed it has gone, when it has stood still
// for a moment after a change (saveWhenIdle) and when the server ends.
class ServedLevel : public std::enable_shared_from_this<ServedLevel> {
 public:
  // Throws LevelError for a level that cannot be read or a --save that
  // could not be written, std::runtime_error for a call log that cannot be
  // written.
  static std::shared_ptr<ServedLevel> open(const Options& options);
  // Makes the final save.
  ~ServedLevel();
  ServedLevel(const ServedLevel&) = delete;
  ServedLevel& operator=(const ServedLevel&) = delete;

  // A new client: a new application object on this level, whose session
  // saves the level when it ends. The session keeps the level alive.
  Connection connect();

  // Run as each client arrives and after each has gone (and the level is
  // saved), for a server whose life follows its clients'.
  void setClientHooks(std::function<void()> arrived, std::function<void()> gone);

  // Writes the level to --save (nothing without it) when it changed since
  // the last save, or at the final save when nothing was written yet; false,
  // after saying why on stderr, when it cannot.
  bool save(bool final = false);
  // Called by the server's loop every IdleSave::kTick, between calls: saves
  // the level once it has stood still for the quiet period since its last
  // change, so that a client that holds on (or died with the platform still
  // holding its references) leaves nothing unsaved for long.
  void saveWhenIdle();

  Editor& editor() { return *editor_; }

 private:
  explicit ServedLevel(const Options& options);

  Options options_;
  std::shared_ptr<Editor> editor_;
  std::optional<LevelSaver> saver_;
  IdleSave idle_;
  std::ofstream log_;
  bool saveFailed_ = false;
  std::function<void()> arrived_, gone_;
};

}  // namespace jedsim::com
