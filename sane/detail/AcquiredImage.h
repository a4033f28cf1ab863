#pragma once

#include "sane/detail/PageBuffer.h"
#include "scan/PageStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vellory {

// One acquired image, stored row by row already in the TIFF file's form (1-bit with 0 black,
// 16-bit samples least significant byte first, colour as red, green, blue), so that a row read
// is a plain copy. Forms the file cannot take (colour at 1 bit, samples deeper than 16 bits)
// keep the device's bytes; their depth tells the batch to refuse them. Each stored row is padded to
// a multiple of 4 bytes, as device-independent bitmaps store theirs; QueryRowBytes reports that
// stride, while a row read copies only the row's own bytes.
class AcquiredImage {
public:
    double xResolution = 0;
    double yResolution = 0;
    int width = 0;
    int height = 0;    // rows actually received
    int depth = 0;     // bits per pixel
    int lineBytes = 0; // width * depth / 8, rounded up: one row in the file
    int rowBytes = 0;  // stride of the stored rows: lineBytes rounded up to 4
    PageBuffer data;
    // Where the rows went as they were read, when the page was streamed: data then holds none,
    // and `picture` holds the page's picture, sampled from the rows as they passed (at most
    // kPictureSide pixels a side), for the window to show.
    std::shared_ptr<PageStream> stream;
    std::unique_ptr<AcquiredImage> picture;
    static constexpr int kPictureSide = 1024;

    const std::uint8_t* Row(int row) const {
        return data.Data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes);
    }
};

} // namespace vellory
