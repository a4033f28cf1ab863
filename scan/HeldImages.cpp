/*
 * Keeps scanner images in a map by handle and answers every operation through a lookup there. Hold
 * takes ownership of an image and records its description once; the queries read that record,
 * while row reads go on to the image itself after Readable has checked handle, row and buffer.
 * FreeImage or Clear destroys the image, after which its handle finds nothing and calls with it
 * answer 0.
 */
#include "scan/HeldImages.h"

#include <utility>

namespace vellory {

ImageHandle HeldImages::NextHandle() const {
    ImageHandle handle = last_ + 1;
    // After 4294967295 the unsigned counter wraps to 0, which is skipped; if 1 is still held, the
    // result is 2.
    while (handle == 0 || held_.count(handle) != 0) {
        ++handle;
    }
    return handle;
}

ImageHandle HeldImages::Hold(std::unique_ptr<HeldImage> image) {
    const ImageHandle handle = NextHandle();
    const HeldImage::Info info = image->Describe();
    held_.emplace(handle, Entry{info, std::move(image)});
    // Moved on only once the image is in the map, so NextHandle foretells the handle given here.
    last_ = handle;
    return handle;
}

const HeldImages::Entry* HeldImages::Find(ImageHandle image) const {
    if (image == 0) {
        return nullptr;
    }
    const auto found = held_.find(image);
    return found != held_.end() ? &found->second : nullptr;
}

const HeldImages::Entry* HeldImages::Readable(ImageHandle image, int row,
                                              const std::uint8_t* buffer) const {
    const Entry* entry = Find(image);
    if (entry == nullptr || buffer == nullptr || row < 0) {
        return nullptr;
    }
    // Widened before negating, since -INT_MIN does not fit an int. A height of -300 allows rows 0
    // to 299.
    const long long rows =
        entry->info.height < 0 ? -static_cast<long long>(entry->info.height) : entry->info.height;
    return row < rows ? entry : nullptr;
}

int HeldImages::LockImage(ImageHandle image) const {
    return Find(image) != nullptr ? 1 : 0;
}

int HeldImages::UnlockImage(ImageHandle image) const {
    return Find(image) != nullptr ? 1 : 0;
}

int HeldImages::FreeImage(ImageHandle image) {
    // Erasing destroys the image with its entry; a second free of the handle erases nothing and
    // gives 0.
    return image != 0 && held_.erase(image) != 0 ? 1 : 0;
}

double HeldImages::QueryXResolution(ImageHandle image) const {
    return Query(image, &HeldImage::Info::xResolution);
}

double HeldImages::QueryYResolution(ImageHandle image) const {
    return Query(image, &HeldImage::Info::yResolution);
}

int HeldImages::QueryWidth(ImageHandle image) const {
    return Query(image, &HeldImage::Info::width);
}

int HeldImages::QueryHeight(ImageHandle image) const {
    return Query(image, &HeldImage::Info::height);
}

int HeldImages::QueryDepth(ImageHandle image) const {
    return Query(image, &HeldImage::Info::depth);
}

int HeldImages::QueryRowBytes(ImageHandle image) const {
    return Query(image, &HeldImage::Info::rowBytes);
}

int HeldImages::ReadRow(ImageHandle image, int row, std::uint8_t* buffer) const {
    const Entry* entry = Readable(image, row, buffer);
    return entry && entry->image->CopyRow(row, buffer) ? 1 : 0;
}

int HeldImages::ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) const {
    const Entry* entry = Readable(image, row, buffer);
    // The depth is the one recorded at Hold, tested before the image is asked for anything.
    return entry && entry->info.depth == 24 && entry->image->CopyRowRGB(row, buffer) ? 1 : 0;
}

} // namespace vellory
