#pragma once

// Live and peak heap bytes of the whole process, counted by replacements of
// the global operator new and delete (HeapMeter.cpp) in the benchmark that
// links it. Aligned forms are left alone: nothing measured is over-aligned.
namespace bench {

long long liveHeapBytes();
long long peakHeapBytes();
// Starts a new peak from what is live now.
void resetHeapPeak();

}  // namespace bench
