#include "sane/detail/DisplayConversion.h"

#include "sane/detail/AcquiredImage.h"

#include <algorithm>

namespace vellory {

namespace {

// One 8-bit sample of pixel x, channel c, from a row in the file's form.
std::uint8_t Sample(const std::uint8_t* row, int depth, int x, int channel) {
    switch (depth) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    case 8:
        return row[x];
    case 16:
        return row[2 * x + 1]; // least significant byte first
    case 24:
        return row[3 * x + channel];
    case 48:
        return row[6 * x + 2 * channel + 1];
    default:
        return 0;
    }
}

} // namespace

std::optional<DisplayImage> ToDisplayImage(const AcquiredImage& page, int maxWidth, int maxHeight) {
    // A streamed page is shown from its picture, which has the page's form at a smaller size.
    const AcquiredImage& image = page.picture ? *page.picture : page;
    const int depth = image.depth;
    if ((depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 48) ||
        image.width <= 0 || image.height <= 0 || maxWidth <= 0 || maxHeight <= 0) {
        return std::nullopt;
    }
    // Nearest samples: only the pixels shown are read, so a page of many megabytes becomes a
    // picture at once, on the thread of the window.
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / image.width,
                                   static_cast<double>(maxHeight) / image.height});
    DisplayImage shown;
    shown.width = std::max(1, static_cast<int>(image.width * scale));
    shown.height = std::max(1, static_cast<int>(image.height * scale));
    shown.colour = depth == 24 || depth == 48;
    shown.scannedWidth = page.width;
    shown.scannedHeight = page.height;
    const int channels = shown.colour ? 3 : 1;
    shown.pixels.resize(static_cast<std::size_t>(shown.width) * shown.height * channels);
    std::uint8_t* out = shown.pixels.data();
    for (int y = 0; y < shown.height; ++y) {
        const std::uint8_t* row = image.Row(static_cast<int>(std::min<long long>(
            image.height - 1, static_cast<long long>(y) * image.height / shown.height)));
        for (int x = 0; x < shown.width; ++x) {
            const int from = static_cast<int>(std::min<long long>(
                image.width - 1, static_cast<long long>(x) * image.width / shown.width));
            for (int c = 0; c < channels; ++c) {
                *out++ = Sample(row, depth, from, c);
            }
        }
    }
    return shown;
}

} // namespace vellory
