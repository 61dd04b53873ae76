// Replaces the global operator new and delete of the program it is linked
// into, to count what a decoder allocates while an AllocMeter is alive. The
// counters are per thread, so libFuzzer's own threads do not disturb them.
// Aligned forms are left alone: nothing in the codec is over-aligned.

#include <cstdlib>
#include <new>

#include "ipc/fuzz/FuzzSupport.h"

namespace {

// The one mutable state of the harness; only this file touches it.
thread_local int t_armed = 0;
thread_local ipc::fuzz::AllocStats t_stats;

void* allocate(std::size_t n) {
  if (t_armed > 0) {
    ++t_stats.count;
    t_stats.bytes += n;
    if (n > t_stats.largest) t_stats.largest = n;
  }
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

namespace ipc::fuzz {

AllocMeter::AllocMeter() {
  if (t_armed++ == 0) t_stats = {};
}

AllocMeter::~AllocMeter() {
  --t_armed;
}

AllocStats AllocMeter::stats() const {
  return t_stats;
}

}  // namespace ipc::fuzz

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
