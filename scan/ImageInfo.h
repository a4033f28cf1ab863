#pragma once

namespace vellory {

// Properties of one acquired image, read while it is locked, in this order.
struct ImageInfo {
    int xResolution = 0; // pixels per inch, truncated toward zero
    int yResolution = 0;
    int width = 0;    // pixels per row
    int height = 0;   // signed: its magnitude is the number of rows
    int depth = 0;    // bits per pixel: 24 and 48 colour; 16, 8 and 1 grey
    int rowBytes = 0; // the library's byte count of one stored row
};

// Whether a page file takes images of this many bits per pixel; the batch asks about the rest.
inline bool IsWritableDepth(int depth) {
    return depth == 24 || depth == 48 || depth == 16 || depth == 8 || depth == 1;
}

} // namespace vellory
