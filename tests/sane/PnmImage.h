#pragma once

#include "tests/sane/TestScanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellory::test {

// What `scanimage --format=pnm` writes for the frontend-tester device: the reference the library
// is held against. Rows are given in the TIFF file's form: 1-bit with 0 black (PNM's set bit is
// black), 16-bit samples least significant byte first (PNM's are most significant first).
struct PnmImage {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel, as the library reports it
    std::vector<std::vector<std::uint8_t>> rows;

    // Runs scanimage on test:0 with the options as --NAME=VALUE. nullopt with the reason when it
    // cannot run or its output is not a PNM image.
    static std::optional<PnmImage> Scan(const OptionSettings& settings, std::string& error);
};

} // namespace vellory::test
