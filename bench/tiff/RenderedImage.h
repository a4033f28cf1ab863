#pragma once

#include "tests/support/ScriptedImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vellory::bench {

// The scripted image rendered once and held in memory, as a driver holds a scanned page: a row
// read is one copy, so a benchmark sees the writer's cost rather than the cost of computing rows.
class RenderedImage : public test::ScriptedImage {
public:
    RenderedImage(ImageHandle handle, const test::FakeScannerLibrary::Image& image)
        : ScriptedImage(handle, image), scanline_(test::FakeScannerLibrary::ScanlineBytes(image)) {
        const int rows = image.height < 0 ? -image.height : image.height;
        pixels_.resize(scanline_ * static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            ScriptedImage::CopyRow(row, pixels_.data() + scanline_ * static_cast<std::size_t>(row));
        }
    }

    bool CopyRow(int row, std::uint8_t* buffer) const override {
        std::memcpy(buffer, pixels_.data() + scanline_ * static_cast<std::size_t>(row), scanline_);
        return true;
    }

private:
    std::size_t scanline_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace vellory::bench
