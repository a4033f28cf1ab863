#pragma once

#include <cstddef>

namespace vellory::bench {

// Every malloc-family block of this program, libtiff's included, counted by its usable size:
// the benchmark links replacements that forward to glibc and keep these figures.
std::size_t HeapInUse();
std::size_t HeapPeak();
// Starts a new peak from what is in use now.
void ResetHeapPeak();

} // namespace vellory::bench
