#pragma once

namespace vellory {

// The format of a scan as the device states it: before the start an estimate, after it exact
// (lines stays -1 when the device does not know the height, as a hand scanner).
struct ScanParameters {
    enum class Format { Gray, Rgb, Red, Green, Blue, Other };

    Format format = Format::Gray;
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = -1;
    int depth = 0; // bits per sample
};

} // namespace vellory
