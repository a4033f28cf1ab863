#pragma once

#include "tests/support/FakeScannerLibrary.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vellory::bench {

// The scripted scanner library with the acquired image rendered once and held in memory, as a
// driver holds a scanned page: a row read is one copy, so a benchmark sees the writer's cost
// rather than the cost of computing rows.
class HeldImageLibrary : public test::FakeScannerLibrary {
public:
    void Hold(ImageHandle image, const Image& properties) {
        scanline_ = ScanlineBytes(properties);
        const int rows = properties.height < 0 ? -properties.height : properties.height;
        pixels_.resize(scanline_ * static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            FillRow(image, row, pixels_.data() + scanline_ * static_cast<std::size_t>(row),
                    scanline_);
        }
    }

    int ReadRow(ImageHandle, int row, std::uint8_t* buffer) override { return Copy(row, buffer); }
    int ReadRowRGB(ImageHandle, int row, std::uint8_t* buffer) override {
        return Copy(row, buffer);
    }

private:
    int Copy(int row, std::uint8_t* buffer) const {
        std::memcpy(buffer, pixels_.data() + scanline_ * static_cast<std::size_t>(row), scanline_);
        return 1;
    }

    std::vector<std::uint8_t> pixels_;
    std::size_t scanline_ = 0;
};

} // namespace vellory::bench
