/*
 * Reads and rewrites the calling thread's x87 control word so that its arithmetic keeps 64-bit
 * significands; on other processors nothing is changed.
 */
#include "host/FloatingPoint.h"

#include <cstdint>

namespace host {
namespace {
// The precision-control field of the x87 control word.
constexpr std::uint16_t kPrecisionMask = 0x0300;
constexpr std::uint16_t kPrecision64 = 0x0300;
}  // namespace

#if defined(__x86_64__) || defined(__i386__)
void useExtendedPrecision() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  // Replaces just the two precision bits, so rounding mode and exception masks survive: 0x027F
  // becomes 0x037F.
  control = static_cast<std::uint16_t>((control & ~kPrecisionMask) | kPrecision64);
  asm volatile("fldcw %0" : : "m"(control));
}

bool extendedPrecisionInUse() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return (control & kPrecisionMask) == kPrecision64;
}
#else
void useExtendedPrecision() {}
bool extendedPrecisionInUse() {
  return true;
}
#endif

}  // namespace host
