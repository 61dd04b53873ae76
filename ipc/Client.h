#pragma once

#include <string>
#include <string_view>

#include "host/Runtime.h"
#include "host/Variant.h"

namespace ipc {

// Connects to the server registered for progId in the per-user directory
// (or `directory` when given) and answers its root object. Returns nullptr
// when nothing is registered; throws host::HostError for a stale
// registration, a refused connection or a failed handshake.
host::ObjectRef connectRegistered(std::string_view progId, const std::string& directory = {});

// A locator for host::Runtime::addLocalServerLocator.
host::LocalServerLocator localServerLocator(std::string directory = {});

}  // namespace ipc
