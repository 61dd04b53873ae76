#pragma once

#include <functional>
#ifndef _WIN32
#include <thread>
#endif

namespace host {

// A thread that its owner joins, and whose join can never throw. On Windows
// it is one of the platform's own: the C++ runtime's join there (its POSIX
// threads layer, under Wine with every core busy) now and then failed with
// "No such process", and a join that throws in a destructor ends the
// program. Elsewhere it is a std::thread.
class JoinedThread {
 public:
  JoinedThread() = default;
  // Runs `body` on a new thread. Throws std::system_error when none can be
  // made, as std::thread does; an exception that leaves `body` ends the
  // program, as it does from a std::thread.
  explicit JoinedThread(std::function<void()> body);
  JoinedThread(JoinedThread&& other) noexcept;
  // Joins this thread first.
  JoinedThread& operator=(JoinedThread&& other) noexcept;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread() { join(); }

  bool joinable() const;
  // Waits for the thread to end; does nothing when there is none.
  void join() noexcept;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  std::thread thread_;
#endif
};

}  // namespace host
