#pragma once

#include <cstdint>
#include <string>

namespace vellory {

// The five inputs the main dialog and the settings store exchange.
struct StoredSettings {
    std::uint32_t saveOptions = 0;      // box 1011, 0 or 1
    std::uint32_t updateStartIndex = 0; // box 1010, 0 or 1
    std::string outputDirectory;        // field 1000
    std::string fileNamePrintf;         // field 1002
    std::string beginningIndex;         // field 1003, exactly as typed
};

} // namespace vellory
