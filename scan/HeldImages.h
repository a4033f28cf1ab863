#pragma once

#include "scan/HeldImage.h"
#include "scan/ImageHandle.h"

#include <cstdint>
#include <map>
#include <memory>

namespace vellory {

// The images a scanner library holds, by handle, and the image operations of ScannerLibrary
// over them, with the rules every library keeps: handle 0 is no image; a handle names one
// image from its Hold to its free and none after (a freed handle is refused, never reused for
// another image while the counter has not gone round); a row read is refused outside the
// image's rows or without a buffer; ReadRowRGB serves 24-bit images only. Refused calls answer
// 0 and write nothing. The libraries delegate these operations here and add what their own
// images need around them.
class HeldImages {
public:
    // The handle the next Hold gives: never 0, never one that is held.
    ImageHandle NextHandle() const;
    ImageHandle Hold(std::unique_ptr<HeldImage> image);
    bool Holds(ImageHandle image) const { return Find(image) != nullptr; }
    bool Empty() const { return held_.empty(); }
    // Lets every image go: their handles are refused from now on.
    void Clear() { held_.clear(); }

    // An image stays readable from its Hold to its free; locking only checks the handle.
    int LockImage(ImageHandle image) const;
    int UnlockImage(ImageHandle image) const;
    int FreeImage(ImageHandle image);
    double QueryXResolution(ImageHandle image) const;
    double QueryYResolution(ImageHandle image) const;
    int QueryWidth(ImageHandle image) const;
    int QueryHeight(ImageHandle image) const;
    int QueryDepth(ImageHandle image) const;
    int QueryRowBytes(ImageHandle image) const;
    int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) const;
    int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) const;

private:
    struct Entry {
        HeldImage::Info info;
        std::unique_ptr<HeldImage> image;
    };

    const Entry* Find(ImageHandle image) const;
    // One field of a held image's info; 0 for a handle that names none.
    template <typename T> T Query(ImageHandle image, T HeldImage::Info::*field) const {
        const Entry* entry = Find(image);
        return entry ? entry->info.*field : T{};
    }
    // The entry whose row `row` may be copied into `buffer`; nullptr when the call is refused.
    const Entry* Readable(ImageHandle image, int row, const std::uint8_t* buffer) const;

    std::map<ImageHandle, Entry> held_;
    ImageHandle last_ = 0;
};

} // namespace vellory
