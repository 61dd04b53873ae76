#pragma once

#include <memory>
#include <mutex>

#include "host/Variant.h"
#include "jedsim/Editor.h"

namespace jedsim::view {

// The editor as the window and the server thread share it. The window reads
// the level on the GUI thread while the server thread answers calls that
// change it, so both take lock(): the window around every read and every
// selection it makes, the server through application(), whose every call
// (and every object a call answers, for its calls and its release) runs
// under the lock. The editor's change listener is called with the lock held,
// so a listener must never take it.
class SharedEditor {
 public:
  explicit SharedEditor(std::shared_ptr<Editor> editor);

  [[nodiscard]] std::unique_lock<std::mutex> lock() const;
  // Does not wait; owns_lock() tells. Never from a thread that holds it.
  [[nodiscard]] std::unique_lock<std::mutex> tryLock() const;

  // Touch only while holding lock() (or while no other thread can call).
  Editor& editor() const { return *editor_; }

  // A "JED.App" handle whose calls are serialised with the window's reads.
  // This is what a server on another thread must hand out.
  host::ObjectRef application();

 private:
  std::shared_ptr<Editor> editor_;
  // Shared with every handle application() makes, so a handle a client still
  // holds may outlive this record safely.
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace jedsim::view
