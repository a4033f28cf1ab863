/*
 * Converts raw scan samples to the byte order and polarity of the file, with a fast path for whole
 * blocks.
 */
#include "sane/detail/SampleConversion.h"

#include <cstring>

namespace vellory {

void CopySamples16(std::uint8_t* out, std::size_t outStep, const std::uint8_t* in,
                   std::size_t samples, std::endian order) {
    if (order == std::endian::little && outStep == 2) {
        std::memcpy(out, in, 2 * samples); // already the file's form
        return;
    }
    // For big-endian input the low byte comes second: 0x12 0x34 is written as 0x34 0x12.
    const std::size_t low = order == std::endian::little ? 0 : 1;
    for (std::size_t i = 0; i < samples; ++i) {
        out[i * outStep] = in[2 * i + low];
        out[i * outStep + 1] = in[2 * i + 1 - low];
    }
}

void InvertBits(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
    std::size_t i = 0;
    // Eight bytes at a time, through memcpy because the pointers may be unaligned; 20 bytes take
    // two words and four single bytes.
    for (; i + sizeof(std::uint64_t) <= bytes; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        word = ~word;
        std::memcpy(out + i, &word, sizeof word);
    }
    for (; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(~in[i]);
    }
}

} // namespace vellory
