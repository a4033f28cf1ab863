#pragma once

#include <cstdint>

namespace vellory {

// One image a scanner library holds for the batch: what the six queries give of it, and its
// rows in the file's form. HeldImages hands it out by handle and checks every call before it
// reaches the image, so an image only answers for rows in range, into a buffer that exists.
class HeldImage {
public:
    struct Info {
        double xResolution = 0; // pixels per inch
        double yResolution = 0;
        int width = 0;    // pixels per row
        int height = 0;   // signed, as the library reports it: its magnitude is the number of rows
        int depth = 0;    // bits per pixel
        int rowBytes = 0; // the library's byte count of one stored row
    };

    virtual ~HeldImage() = default;

    // Read once, as the image is held: it does not change while it is.
    virtual Info Describe() const = 0;
    // Copies row `row` (top first), exactly width * depth / 8 bytes rounded up and never more;
    // false for a depth the image has no plain form for.
    virtual bool CopyRow(int row, std::uint8_t* buffer) const = 0;
    // The same for a 24-bit image, as red, green, blue; an image stored that way already copies
    // its row.
    virtual bool CopyRowRGB(int row, std::uint8_t* buffer) const { return CopyRow(row, buffer); }
};

} // namespace vellory
