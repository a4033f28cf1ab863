/*
 * Defines the C allocation functions over glibc's __libc_ entry points and keeps two process-wide
 * atomic totals. New blocks pass through Counted, which raises the current total and then the
 * peak; free passes through Uncount first. Both sides use malloc_usable_size, as free receives no
 * size.
 */
#include "bench/tiff/HeapAccounting.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace vellory::bench {
namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* Counted(void* block) {
    if (block != nullptr) {
        const std::size_t now = inUse += malloc_usable_size(block);
        std::size_t seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored a peak
        // at least as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    return block;
}

void Uncount(void* block) {
    if (block != nullptr) {
        inUse -= malloc_usable_size(block);
    }
}

} // namespace

std::size_t HeapInUse() {
    return inUse.load();
}
std::size_t HeapPeak() {
    return peak.load();
}
void ResetHeapPeak() {
    peak = inUse.load();
}

} // namespace vellory::bench

using vellory::bench::Counted;
using vellory::bench::Uncount;

extern "C" {

void* malloc(std::size_t size) {
    return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) {
    // Read beforehand, since the old block may be gone after the call.
    const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    // A null result for a nonzero size leaves the old block allocated, so its count stays.
    if (moved != nullptr || size == 0) {
        vellory::bench::inUse -= before;
        Counted(moved);
    }
    return moved;
}

void free(void* block) {
    // Must precede the release: the size cannot be read from a freed block.
    Uncount(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* block = Counted(__libc_memalign(alignment, size));
    if (block == nullptr) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

void* valloc(std::size_t size) {
    return Counted(__libc_memalign(4096, size));
}

void* pvalloc(std::size_t size) {
    // Rounds up to whole 4096-byte pages: 5000 becomes 8192, 4096 stays.
    return Counted(__libc_memalign(4096, (size + 4095) & ~std::size_t{4095}));
}

} // extern "C"
