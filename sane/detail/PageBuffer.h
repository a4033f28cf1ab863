#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vellory {

// The bytes of a page image. Unlike a vector of bytes it grows without zeroing what it adds (the
// assembler writes every byte it keeps, row padding included) and moves its bytes with memcpy
// when it grows; its memory can be filled again by the next page.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;

    std::uint8_t* Data() { return bytes_.get(); }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

    // Bytes added are uninitialised. Past the capacity, the capacity at least doubles.
    void Resize(std::size_t size);
    void Reserve(std::size_t capacity);
    void Clear() { size_ = 0; }
    // Down to the size, when the capacity is more than twice it.
    void ShrinkIfOversized();
    void Release();

private:
    void Reallocate(std::size_t capacity);

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace vellory
