/*
 * Keeps one heap block with a size and a capacity, where every change of capacity goes through
 * Reallocate. Size never exceeds capacity, and a capacity of 0 goes with a null block.
 */
#include "sane/detail/PageBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellory {

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

// With a capacity of 100, a size of 101 allocates 200 and a size of 500 allocates 500. A smaller
// size keeps the block.
void PageBuffer::Resize(std::size_t size) {
    if (size > capacity_) {
        Reallocate(std::max(size, 2 * capacity_));
    }
    size_ = size;
}

void PageBuffer::Reserve(std::size_t capacity) {
    if (capacity > capacity_) {
        Reallocate(capacity);
    }
}

void PageBuffer::ShrinkIfOversized() {
    if (capacity_ / 2 > size_) {
        Reallocate(size_);
    }
}

void PageBuffer::Release() {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
}

void PageBuffer::Reallocate(std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> bytes;
    if (capacity > 0) {
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        // An empty buffer may have no block yet, and memcpy must not be given a null pointer.
        if (size_ > 0) {
            std::memcpy(bytes.get(), bytes_.get(), std::min(size_, capacity));
        }
    }
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    size_ = std::min(size_, capacity);
}

} // namespace vellory
