#pragma once

// Making a local server's object without trapping the window. Windows only.

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
// clang-format on

#include "host/Waiting.h"

namespace host::com {

// CoCreateInstance of `clsid` as a local server, asking for IDispatch, for
// the calling thread's apartment.
//
// The platform's activation of a local server can hang for minutes (a
// server that starts but never registers its class, an activation service
// that fails to start), and it runs none of the thread's messages while it
// does. With `waiting`, the object is therefore made on a thread of its own,
// in the process's multithreaded apartment, and handed over marshalled: the
// caller's apartment gets a proxy of its own, straight to the server. The
// calling thread meanwhile takes its messages and tells `waiting` at least
// every kWaitSlice, which may end the process. Without `waiting` the object
// is made on the calling thread.
HRESULT createLocalServerObject(const CLSID& clsid, host::Waiting* waiting, IDispatch** made);

}  // namespace host::com
