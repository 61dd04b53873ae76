#pragma once

// The client's one edge: inside ipc/ every failure is an ipc::Failure; what
// calls the client sees a host::HostError with the same text.

#include <utility>

#include "host/HostError.h"
#include "ipc/Failure.h"

namespace ipc {

template <typename Run>
decltype(auto) atClientEdge(Run&& run) {
  try {
    return std::forward<Run>(run)();
  } catch (const Failure& e) {
    throw host::HostError(e.what());
  }
}

}  // namespace ipc
