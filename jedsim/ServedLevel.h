#pragma once

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jedsim/Editor.h"
#include "jedsim/IdleSave.h"
#include "jedsim/LevelSaver.h"
#include "jedsim/Options.h"
#include "jedsim/SaveThreads.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim {

// The level a stand-in editor program serves, on either platform: loaded
// from the command line's level file with its switches applied (--log,
// --fail-at, --exit-at), its --save target checked before anything runs,
// and saved there when a client that changed it has gone, when it has
// stood still for a moment after a change, and at the end.
//
// A failed save is reported, and the level kept unsaved in memory for the
// next one to write; while saves keep failing for the same reason (a full
// disk) the failure is reported once, and once more when a save succeeds
// again.
class ServedLevel {
 public:
  // Throws LevelError for a level that cannot be read or a --save that
  // could not be written, std::runtime_error for a call log that cannot be
  // written; each message is what follows "jedsim: ". Saves go through
  // `system`'s calls, or the real ones for null; reports go to `report`
  // (one line each, without its end), or to stderr for none.
  explicit ServedLevel(const Options& options, LevelFileSystem* system = nullptr,
                       std::function<void(const std::string&)> report = {});
  // Stops the background saves, writing what they still hold; the final
  // save is the program's to ask for, with saveFinal().
  ~ServedLevel();
  ServedLevel(const ServedLevel&) = delete;
  ServedLevel& operator=(const ServedLevel&) = delete;

  // The level as the server, the window and the saves share it.
  const std::shared_ptr<view::SharedEditor>& shared() const { return shared_; }
  Editor& editor() { return *editor_; }

  // Saves are made on the thread that asks for one, for a server whose every
  // call and tick comes on one thread, until this is called: from then on a
  // client's changes are copied (with the level held still) and written by
  // a thread of their own while calls go on, and a thread of its own looks
  // for an idle level. With --save only.
  void saveInTheBackground();

  // A client has gone: what changed since the last save is written (in the
  // background, soon by the saving thread).
  void saveChanges();
  // Every IdleSave::kTick, between calls, unless saving in the background: saves the
  // level once it has stood still for the quiet period since its last
  // change, so that a client that holds on (or died with its references
  // still held for it) leaves nothing unsaved for long.
  void saveWhenIdle();
  // The last save, with the serving over: stops the background saves (they
  // write what they still hold), then writes the level when it differs from
  // the file or nothing was written yet. False when it could not.
  bool saveFinal();
  // The level as it stands, written now on the calling thread whatever else
  // runs (a last resort, when the serving cannot be ended), as saveFinal()
  // writes it.
  bool saveNow();
  // Whether the last save made failed.
  bool saveFailed() const { return saveFailed_; }

 private:
  void write(const std::function<void()>& save);
  void report(const std::string& line);

  std::shared_ptr<Editor> editor_;
  std::shared_ptr<view::SharedEditor> shared_;
  std::ofstream log_;
  std::optional<LevelSaver> saver_;
  std::function<void(const std::string&)> report_;

  // Saves are made one at a time.
  std::mutex saveMutex_;
  std::atomic<bool> saveFailed_{false};
  std::string lastFailure_;  // reported, while saves fail; under saveMutex_

  IdleSave idle_;  // the ticks' own
  std::optional<BackgroundSaves> background_;
  std::optional<Ticks> ticks_;
};

}  // namespace jedsim
