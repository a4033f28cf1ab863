#pragma once

#include "sane/detail/AcquiredImage.h"
#include "scan/HeldImage.h"

#include <cstddef>
#include <cstring>

namespace vellory {

// A page the library read, as the batch holds it. The library keeps the page's memory for the
// next sheet after the batch frees it, so the page is referred to, never owned: the library lets
// go of the handle before it lets go of the page or fills it again.
class HeldPage : public HeldImage {
public:
    explicit HeldPage(const AcquiredImage& page) : page_(page) {}

    Info Describe() const override {
        return {page_.xResolution, page_.yResolution, page_.width,
                page_.height,      page_.depth,       page_.rowBytes};
    }
    // Stored in the file's form already: colour rows are red, green, blue.
    bool CopyRow(int row, std::uint8_t* buffer) const override {
        std::memcpy(buffer, page_.Row(row), static_cast<std::size_t>(page_.lineBytes));
        return true;
    }

private:
    const AcquiredImage& page_;
};

} // namespace vellory
