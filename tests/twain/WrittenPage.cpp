/*
 * Reads a written TIFF back and compares its size, sample layout, resolution and pixels with a
 * scripted page, whose rows are joined into one buffer for the comparison.
 */
#include "tests/twain/WrittenPage.h"

#include "tests/tiff/TiffReadBack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vellory::test {

void ExpectWrittenAsScripted(const std::string& file, const ScriptedPage& page) {
    SCOPED_TRACE(file);
    const TiffReadBack tiff = TiffReadBack::Read(file);
    // Depth is bits per pixel: 48 means three samples of 16 bits, while 8 means one sample of 8.
    const bool colour = page.depth == 24 || page.depth == 48;
    EXPECT_EQ(tiff.width, static_cast<std::uint32_t>(page.width));
    EXPECT_EQ(tiff.length, page.rows.size());
    EXPECT_EQ(tiff.samplesPerPixel, colour ? 3 : 1);
    EXPECT_EQ(tiff.bitsPerSample, colour ? page.depth / 3 : page.depth);
    EXPECT_EQ(tiff.xResolution, 300);
    EXPECT_EQ(tiff.yResolution, 300);
    std::vector<std::uint8_t> rows;
    for (const std::vector<std::uint8_t>& row : page.rows) {
        rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(tiff.imageData, rows);
}

} // namespace vellory::test
