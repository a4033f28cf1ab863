#include "twain/detail/DibImage.h"

#include <cmath>
#include <cstring>

namespace vellory::detail {

namespace {

int Luminance(const RGBQUAD& colour) {
    return (299 * colour.rgbRed + 587 * colour.rgbGreen + 114 * colour.rgbBlue + 500) / 1000;
}

// Pixels per metre as pixels per inch. The DIB's whole metres lose the inch's fraction (300 dpi
// is stored as 11811, i.e. 299.9994), so the value is rounded to whole pixels per inch, which is
// what scanners offer.
double PerInch(LONG pixelsPerMeter) {
    return pixelsPerMeter > 0 ? std::round(pixelsPerMeter * 0.0254) : 0.0;
}

} // namespace

Result<std::unique_ptr<DibImage>> DibImage::Adopt(HGLOBAL memory) {
    const SIZE_T size = GlobalSize(memory);
    auto* base = static_cast<const std::uint8_t*>(GlobalLock(memory));
    const auto refuse = [&](const char* reason) {
        if (base != nullptr) {
            GlobalUnlock(memory);
        }
        GlobalFree(memory);
        return Failure{reason};
    };
    if (base == nullptr) {
        return refuse("the image's memory cannot be locked");
    }
    BITMAPINFOHEADER header;
    if (size < sizeof header) {
        return refuse("the image is smaller than a DIB header");
    }
    std::memcpy(&header, base, sizeof header);
    if (header.biSize < sizeof header || header.biSize > size) {
        return refuse("the DIB header's size is out of range");
    }
    // BI_BITFIELDS and the compressed forms carry no plain rows of samples.
    if (header.biCompression != BI_RGB || header.biPlanes != 1) {
        return refuse("the DIB is compressed or has bit fields");
    }
    const long long width = header.biWidth;
    const long long rows = header.biHeight < 0 ? -static_cast<long long>(header.biHeight)
                                               : static_cast<long long>(header.biHeight);
    const int depth = header.biBitCount;
    if (rows == 0) {
        return refuse("the image has no rows");
    }
    if (width <= 0 || width > 0x7fffffff / 48 || depth <= 0) {
        return refuse("the DIB's size or depth is out of range");
    }
    const long long paletteEntries =
        depth <= 8 ? (header.biClrUsed != 0 ? header.biClrUsed : 1LL << depth) : header.biClrUsed;
    const long long stride = (width * depth + 31) / 32 * 4;
    const long long paletteOffset = header.biSize;
    const long long bitsOffset = paletteOffset + paletteEntries * 4;
    if (paletteEntries > 256) {
        return refuse("the DIB's palette is out of range");
    }
    if (bitsOffset + stride * rows > static_cast<long long>(size)) {
        // Wine's SANE source sends 1-bit images without the palette their header announces:
        // which bit is black is then unknown.
        return refuse(paletteOffset + stride * rows <= static_cast<long long>(size)
                          ? "the image has no palette"
                          : "the DIB's rows reach beyond its memory");
    }

    std::unique_ptr<DibImage> image(new DibImage(memory, base + bitsOffset));
    image->width_ = static_cast<int>(width);
    image->rows_ = static_cast<int>(rows);
    image->depth_ = depth;
    image->stride_ = static_cast<int>(stride);
    image->topDown_ = header.biHeight < 0;
    image->xResolution_ = PerInch(header.biXPelsPerMeter);
    image->yResolution_ = PerInch(header.biYPelsPerMeter);

    RGBQUAD palette[256] = {};
    std::memcpy(palette, base + paletteOffset, paletteEntries * 4);
    if (depth == 8) {
        // A grey palette in any order (a ramp from white, say) maps each index to its level; a
        // colour palette is turned into grey by luminance rather than refused, since the
        // program writes 8-bit pages as grey only.
        for (int index = 0; index < 256; ++index) {
            image->greyOfIndex_[index] = static_cast<std::uint8_t>(Luminance(palette[index]));
        }
    }
    if (depth == 1) {
        // Sources disagree on which of the two entries is black; the file's 0 is.
        image->invertBits_ = Luminance(palette[0]) > Luminance(palette[1]);
    }
    return image;
}

DibImage::DibImage(HGLOBAL memory, const std::uint8_t* bits) : memory_(memory), bits_(bits) {}

HeldImage::Info DibImage::Describe() const {
    return {xResolution_, yResolution_, width_, rows_, depth_, stride_};
}

DibImage::~DibImage() {
    GlobalUnlock(memory_);
    GlobalFree(memory_);
}

const std::uint8_t* DibImage::StoredRow(int row) const {
    if (row < 0 || row >= rows_) {
        return nullptr;
    }
    const int stored = topDown_ ? row : rows_ - 1 - row;
    return bits_ + static_cast<std::size_t>(stored) * stride_;
}

bool DibImage::CopyRow(int row, std::uint8_t* buffer) const {
    const std::uint8_t* source = StoredRow(row);
    if (source == nullptr) {
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(width_);
    switch (depth_) {
    case 1: {
        const std::size_t bytes = (pixels + 7) / 8;
        for (std::size_t i = 0; i < bytes; ++i) {
            buffer[i] = invertBits_ ? static_cast<std::uint8_t>(~source[i]) : source[i];
        }
        // The pad bits of the last byte stay as the source left them, only flipped with the rest.
        return true;
    }
    case 8:
        for (std::size_t i = 0; i < pixels; ++i) {
            buffer[i] = greyOfIndex_[source[i]];
        }
        return true;
    case 16:
        // Scanners that deliver 16 bits per pixel deliver grey (a 5-5-5 colour DIB never comes
        // from one), little-endian as the TIFF file is.
        std::memcpy(buffer, source, pixels * 2);
        return true;
    case 48:
        // Blue, green, red as in every DIB, each 16 bits little-endian: swapped to red first.
        for (std::size_t i = 0; i < pixels; ++i) {
            std::memcpy(buffer + 6 * i, source + 6 * i + 4, 2);
            std::memcpy(buffer + 6 * i + 2, source + 6 * i + 2, 2);
            std::memcpy(buffer + 6 * i + 4, source + 6 * i, 2);
        }
        return true;
    default:
        return false;
    }
}

bool DibImage::CopyRowRGB(int row, std::uint8_t* buffer) const {
    const std::uint8_t* source = StoredRow(row);
    if (source == nullptr || depth_ != 24) {
        return false;
    }
    for (int i = 0; i < width_; ++i) {
        buffer[3 * i] = source[3 * i + 2];
        buffer[3 * i + 1] = source[3 * i + 1];
        buffer[3 * i + 2] = source[3 * i];
    }
    return true;
}

} // namespace vellory::detail
