#pragma once

namespace host {

// Sets the calling thread's x87 unit to 64-bit significands. Extended
// precision is what every computation here is written for; a thread made
// by the Windows API (and so by std::thread there) starts at 53 bits, only
// the main thread has 64. Any such thread that computes calls this first.
// Does nothing where threads start with 64 bits already.
void useExtendedPrecision();

// Whether the calling thread computes with 64-bit significands.
bool extendedPrecisionInUse();

}  // namespace host
