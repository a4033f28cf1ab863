#pragma once

#include "sane/detail/AcquiredImage.h"
#include "scan/HeldImage.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace vellory {

// A page the library read, as the batch holds it. The library keeps the page's memory for the
// next sheet after the batch frees it, so the page is referred to, never owned: the library lets
// go of the handle before it lets go of the page or fills it again.
class HeldPage : public HeldImage {
public:
    // A streamed page's stream comes with it, so that its file is done with when the batch
    // frees the image, whatever the library keeps of the page's memory.
    HeldPage(const AcquiredImage& page, std::shared_ptr<PageStream> stream)
        : page_(page), stream_(std::move(stream)) {}

    Info Describe() const override {
        return {page_.xResolution, page_.yResolution, page_.width,
                page_.height,      page_.depth,       page_.rowBytes};
    }
    // Stored in the file's form already: colour rows are red, green, blue.
    bool CopyRow(int row, std::uint8_t* buffer) const override {
        if (stream_) {
            return stream_->ReadBack(row, buffer);
        }
        std::memcpy(buffer, page_.Row(row), static_cast<std::size_t>(page_.lineBytes));
        return true;
    }

private:
    const AcquiredImage& page_;
    const std::shared_ptr<PageStream> stream_;
};

} // namespace vellory
