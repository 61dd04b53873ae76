/*
 * Array and sized forms of new and delete funnel into one plain pair, which moves a live total by
 * malloc's usable block size, so an allocation and its release cancel exactly.
 */
#include "bench/HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void noteAlloc(void* p) {
  if (!p) return;
  const auto n = static_cast<long long>(malloc_usable_size(p));
  const long long now = gLive.fetch_add(n) + n;
  long long peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one as high.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

void noteFree(void* p) {
  if (p) gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace

namespace bench {

long long liveHeapBytes() {
  return gLive.load();
}
long long peakHeapBytes() {
  return gPeak.load();
}
void resetHeapPeak() {
  gPeak.store(gLive.load());
}

}  // namespace bench

// The replacements hand malloc's blocks out as operator new's; GCC cannot
// see that pairing once they are inlined into each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // A zero-byte request must still yield a real block; malloc(0) may return null, which would
  // throw here.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  // Measured before the free, while the block's size can still be read.
  noteFree(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
#pragma GCC diagnostic pop
