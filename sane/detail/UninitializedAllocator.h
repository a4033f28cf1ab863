#pragma once

#include <memory>
#include <new>
#include <utility>

namespace vellory {

// std::allocator whose value-less construct leaves the object default-initialised, so that
// resizing a vector of bytes that is about to be overwritten does not write zeros over it first.
template <typename T> class UninitializedAllocator : public std::allocator<T> {
public:
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };

    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

} // namespace vellory
