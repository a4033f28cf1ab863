#pragma once

#include <cstdint>
#include <vector>

namespace vellory {

// A scanned image made small for a window to show: 8-bit grey or 8-bit red, green, blue,
// rows packed without padding. It is made from the page's own data and never written anywhere.
struct DisplayImage {
    int width = 0;
    int height = 0;
    bool colour = false;
    std::vector<std::uint8_t> pixels;
    // The scanned image's own size in pixels, before it was made small.
    int scannedWidth = 0;
    int scannedHeight = 0;
};

} // namespace vellory
