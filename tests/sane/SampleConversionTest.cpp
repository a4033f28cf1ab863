// This host is little-endian, where SANE's 16-bit samples are already in the file's order; the
// swap that a big-endian host needs is checked on made-up samples.
#include "sane/detail/SampleConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellory {
namespace {

TEST(SampleConversion, BigEndianSamplesAreStoredLeastSignificantByteFirst) {
    // 0x1234 and 0xABCD as a big-endian host holds them.
    const std::uint8_t in[] = {0x12, 0x34, 0xAB, 0xCD};

    std::vector<std::uint8_t> packed(4, 0xEE);
    CopySamples16(packed.data(), 2, in, 2, std::endian::big);
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{0x34, 0x12, 0xCD, 0xAB}));

    // One colour of a three-pass page: every third sample, the others untouched.
    std::vector<std::uint8_t> strided(12, 0xEE);
    CopySamples16(strided.data() + 2, 6, in, 2, std::endian::big);
    EXPECT_EQ(strided, (std::vector<std::uint8_t>{0xEE, 0xEE, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE,
                                                  0xCD, 0xAB, 0xEE, 0xEE}));

    std::vector<std::uint8_t> little(4, 0xEE);
    CopySamples16(little.data(), 2, in, 2, std::endian::little);
    EXPECT_EQ(little, (std::vector<std::uint8_t>{0x12, 0x34, 0xAB, 0xCD}));
}

} // namespace
} // namespace vellory
