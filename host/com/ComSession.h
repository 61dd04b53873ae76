#pragma once

// What the Windows program needs of COM at start and end.

#include "host/Runtime.h"
#include "host/Waiting.h"

namespace host::com {

// The main thread's COM apartment for as long as this lives: CoInitialize
// when made, CoUninitialize when gone. Make it before the runtime and the
// window, and let every object handle go before it ends:
//
//   host::com::Apartment apartment;
//   host::Runtime runtime;
//   runtime.initialize();
//   runtime.addLocalServerLocator(host::com::classLocator());
//   ... the window, the message loop ...
//   state.HostApp.reset();
//   runtime.shutdown();
//   // ~Apartment
//
// In a program that leaves the objects of a vanished editor to the process's
// end (leaveObjectsOfAVanishedEditor), the apartment is not left once the
// editor is gone: leaving it would release them all the same.
//
// A failed CoInitialize is not thrown: every creation then fails, and the
// program reports that as it reports a missing editor.
class Apartment {
 public:
  Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment();

  bool entered() const { return entered_; }
  long result() const { return result_; }

 private:
  long result_;
  bool entered_;
};

// Creation from a class name through the platform: CLSIDFromProgID, then
// CoCreateInstance in process or as a local server, asking for IDispatch.
// Answers nullptr when no class is registered under the name (the runtime
// then reports the class unknown), throws HostError when the class is there
// but its server does not make the object. While a local server's object
// is being made, `waiting` (when given) is told as during a call
// (createLocalServerObject), so that a hung activation does not trap the
// window.
LocalServerLocator classLocator(host::Waiting* waiting = nullptr);

}  // namespace host::com
