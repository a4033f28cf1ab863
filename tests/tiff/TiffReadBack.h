#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellory::test {

// A written page as libtiff's reader sees it.
struct TiffReadBack {
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t photometric = 0;
    std::uint16_t orientation = 0;
    std::uint16_t planarConfig = 0;
    std::uint16_t compression = 0;
    std::uint32_t rowsPerStrip = 0;
    float xResolution = -1;
    float yResolution = -1;
    std::uint16_t resolutionUnit = 0; // 0: the file has no ResolutionUnit entry
    int directories = 0;
    std::vector<std::uint64_t> stripByteCounts;
    // The raw strips, one after the other: for an uncompressed page, every row in order.
    std::vector<std::uint8_t> imageData;

    // Throws std::runtime_error when libtiff cannot open the file.
    static TiffReadBack Read(const std::string& path);
};

} // namespace vellory::test
