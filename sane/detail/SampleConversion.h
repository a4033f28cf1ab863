#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vellory {

// Copies 16-bit samples from `order` (SANE sends the host's, std::endian::native) into the
// file's order, least significant byte first, `outStep` bytes apart (2: packed).
void CopySamples16(std::uint8_t* out, std::size_t outStep, const std::uint8_t* in,
                   std::size_t samples, std::endian order);

// out = ~in, byte for byte: SANE's set bit is black, the file's 0 is black.
void InvertBits(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes);

} // namespace vellory
