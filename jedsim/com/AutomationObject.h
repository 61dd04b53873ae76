#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "host/Variant.h"
#include "jedsim/Members.h"

// The stand-in editor's objects as the platform's automation objects: an
// IDispatch over each object of the level model, with the member names,
// argument forms and errors that any automation client expects.
namespace jedsim::com {

// One client's connection: the application object a class factory made and
// every object reached from it. When the last of them is released, the
// client has gone, and `onEnd` runs (the server saves the level then).
class Session {
 public:
  explicit Session(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  std::function<void()> onEnd_;
};

// A new automation object over `target`, an object of the model of that
// kind, with one reference for the caller.
IDispatch* newAutomationObject(host::ObjectRef target, Kind kind, std::shared_ptr<Session> session);

// Automation objects and class factories alive in this process, and the
// class factories' locks: the in-process server may be unloaded at zero.
long liveComObjects();
void lockModule(bool lock);
long moduleLocks();

}  // namespace jedsim::com
