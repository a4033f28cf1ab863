#pragma once

#include <cstdint>

namespace vellory {

// Opaque handle of one image acquired by the scanner library; 0 means no image.
using ImageHandle = std::uint32_t;

} // namespace vellory
