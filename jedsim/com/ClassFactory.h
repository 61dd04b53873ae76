#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "host/Variant.h"
#include "jedsim/com/AutomationObject.h"

namespace jedsim::com {

// What a new client gets: the application object of the model and the
// session that ends when the client has released everything.
struct Connection {
  host::ObjectRef application;
  std::shared_ptr<Session> session;
};

// Opens a connection for a new client; throws (any std::exception) when
// the server cannot serve one.
using OpenConnection = std::function<Connection()>;

// The class object of "JED.App": every CreateInstance makes a new
// application object on the one level, as every client of the editor sees
// the same level. One reference for the caller.
IClassFactory* newClassFactory(OpenConnection open);

}  // namespace jedsim::com
