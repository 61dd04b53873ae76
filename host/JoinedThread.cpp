/*
 * Runs a callable on its own thread behind a movable handle, with one implementation for Windows
 * and one over std::thread. The constructor starts the thread; move assignment and the destructor
 * go through join(), so a running thread is waited for, never abandoned.
 */
#include "host/JoinedThread.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#endif

namespace host {

#ifdef _WIN32

namespace {

// The runtime's own thread start, so that its per-thread state is made and
// freed with the thread.
unsigned __stdcall runBody(void* body) {
  // Owned here, so the callable and its captures are destroyed on this thread before join()
  // returns.
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

}  // namespace

JoinedThread::JoinedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t made = _beginthreadex(nullptr, 0, runBody, owned.get(), 0, nullptr);
  if (made == 0) throw std::system_error(errno, std::generic_category(), "cannot start a thread");
  // The new thread may already have deleted the body; release() only forgets the pointer. On a
  // failed start, the throw above frees it instead.
  owned.release();
  handle_ = reinterpret_cast<void*>(made);
}

JoinedThread::JoinedThread(JoinedThread&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

JoinedThread& JoinedThread::operator=(JoinedThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool JoinedThread::joinable() const {
  return handle_ != nullptr;
}

void JoinedThread::join() noexcept {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  // Makes a later join(), such as the destructor's, a no-op.
  handle_ = nullptr;
}

#else

JoinedThread::JoinedThread(std::function<void()> body) : thread_(std::move(body)) {}

JoinedThread::JoinedThread(JoinedThread&& other) noexcept : thread_(std::move(other.thread_)) {}

JoinedThread& JoinedThread::operator=(JoinedThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would call std::terminate.
    join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool JoinedThread::joinable() const {
  return thread_.joinable();
}

void JoinedThread::join() noexcept {
  if (thread_.joinable()) thread_.join();
}

#endif

}  // namespace host
