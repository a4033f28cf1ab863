#pragma once

#include "scan/ImageInfo.h"

#include <cstdint>
#include <vector>

namespace vellory::test {

// One image as the batch reads it: its properties and every row as ReadRow gives it.
struct ScannedPage {
    ImageInfo info;
    std::vector<std::vector<std::uint8_t>> rows;

    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> all;
        for (const auto& row : rows) {
            all.insert(all.end(), row.begin(), row.end());
        }
        return all;
    }
};

} // namespace vellory::test
