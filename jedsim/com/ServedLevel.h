#pragma once

#include <functional>
#include <memory>

#include "jedsim/Options.h"
#include "jedsim/ServedLevel.h"
#include "jedsim/com/ClassFactory.h"

namespace jedsim::com {

// The served level (jedsim::ServedLevel) as a COM server hands it out: to
// each client an application object of its own, whose session, when it
// ends, saves what the client changed. Every call, tick and save comes on
// the server's one thread.
class ServedLevel : public std::enable_shared_from_this<ServedLevel> {
 public:
  // Throws as jedsim::ServedLevel does.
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

  jedsim::ServedLevel& level() { return level_; }

 private:
  explicit ServedLevel(const Options& options);

  jedsim::ServedLevel level_;
  std::function<void()> arrived_, gone_;
};

}  // namespace jedsim::com
