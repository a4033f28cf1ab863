// The ways SANE delivers an image, each read through the library as the TIFF writer reads it.
#include "tests/sane/PnmImage.h"
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vellory::test {
namespace {

struct SolidCase {
    const char* mode;
    const char* depth;
    const char* picture;
    int imageDepth;
    std::uint8_t fill; // every byte of every row, in the file's form
};

void PrintTo(const SolidCase& c, std::ostream* os) {
    *os << c.mode << " " << c.depth << " " << c.picture;
}

class SolidPictures : public testing::TestWithParam<SolidCase> {};

// 1-bit in the file has 0 for black where SANE sets the bit; all other depths keep their values.
INSTANTIATE_TEST_SUITE_P(EachDepth, SolidPictures,
                         testing::Values(SolidCase{"Gray", "1", "Solid black", 1, 0x00},
                                         SolidCase{"Gray", "1", "Solid white", 1, 0xFF},
                                         SolidCase{"Gray", "8", "Solid black", 8, 0x00},
                                         SolidCase{"Gray", "8", "Solid white", 8, 0xFF},
                                         SolidCase{"Gray", "16", "Solid black", 16, 0x00},
                                         SolidCase{"Gray", "16", "Solid white", 16, 0xFF},
                                         SolidCase{"Color", "8", "Solid black", 24, 0x00},
                                         SolidCase{"Color", "8", "Solid white", 24, 0xFF},
                                         SolidCase{"Color", "16", "Solid black", 48, 0x00},
                                         SolidCase{"Color", "16", "Solid white", 48, 0xFF}));

TEST_P(SolidPictures, RowsHoldExactlyThePictureInTheFileForm) {
    const SolidCase& c = GetParam();
    TestScanner scanner;
    // 21 mm at 100 dpi: 82 pixels, so that a 1-bit row ends in a partial byte.
    scanner.Open({{"mode", c.mode},
                  {"depth", c.depth},
                  {"test-picture", c.picture},
                  {"resolution", "100"},
                  {"br-x", "21"},
                  {"br-y", "10"}});
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page);
    const ImageInfo& info = page->info;
    const ScanParameters expected = scanner.library.Device()->Parameters();

    EXPECT_EQ(info.xResolution, 100);
    EXPECT_EQ(info.yResolution, 100);
    EXPECT_EQ(info.width, expected.pixelsPerLine);
    EXPECT_EQ(info.height, expected.lines);
    EXPECT_EQ(info.depth, c.imageDepth);
    const int lineBytes = (info.width * info.depth + 7) / 8;
    EXPECT_EQ(info.rowBytes, (lineBytes + 3) / 4 * 4);
    ASSERT_EQ(static_cast<int>(page->rows.size()), info.height);

    std::vector<std::uint8_t> row(static_cast<std::size_t>(lineBytes), c.fill);
    if (info.depth == 1 && info.width % 8 != 0) {
        // Bits past the last pixel are 0, whatever the pixels are.
        row.back() &= static_cast<std::uint8_t>(0xFF << (8 - info.width % 8));
    }
    for (int r = 0; r < info.height; ++r) {
        ASSERT_EQ(page->rows[static_cast<std::size_t>(r)], row) << "row " << r;
    }
}

TEST(ImageForms, ColourAtOneBitReportsItsRealBitsPerPixel) {
    TestScanner scanner;
    scanner.Open({{"mode", "Color"}, {"depth", "1"}, {"resolution", "50"}});
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->info.depth, 3); // refused by the batch as an unsupported format
    EXPECT_EQ(page->rows.front().size(), static_cast<std::size_t>((page->info.width * 3 + 7) / 8));
}

TEST(ImageForms, SixteenBitSamplesAreLeastSignificantByteFirst) {
    // scanimage writes 16-bit PNM samples most significant byte first whatever the host: the
    // reference, turned into the file's order, must equal the library's rows.
    const OptionSettings settings = {{"mode", "Gray"},
                                     {"depth", "16"},
                                     {"test-picture", "Color pattern"},
                                     {"resolution", "100"}};
    std::string error;
    const std::optional<PnmImage> reference = PnmImage::Scan(settings, error);
    ASSERT_TRUE(reference) << error;

    TestScanner scanner;
    scanner.Open(settings);
    const std::optional<ScannedPage> normal = scanner.ScanOne();
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->rows, reference->rows);

    // The device's byte-order switch sends each sample in the other order than the host's.
    scanner.Set("invert-endianess", "yes");
    const std::optional<ScannedPage> inverted = scanner.ScanOne();
    ASSERT_TRUE(inverted);
    std::vector<std::uint8_t> swapped = inverted->Pixels();
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    EXPECT_EQ(swapped, normal->Pixels());
    // Asymmetric samples, so that a swap shows.
    EXPECT_NE(inverted->Pixels(), normal->Pixels());
}

struct ThreePassCase {
    const char* depth;
    const char* order;
};

class ThreePass : public testing::TestWithParam<ThreePassCase> {};

INSTANTIATE_TEST_SUITE_P(FrameOrders, ThreePass,
                         testing::Values(ThreePassCase{"8", "BGR"}, ThreePassCase{"8", "GRB"},
                                         ThreePassCase{"16", "BRG"}));

TEST_P(ThreePass, FramesMergeByTheirColourIntoTheOnePassImage) {
    TestScanner scanner;
    scanner.Open({{"mode", "Color"},
                  {"depth", GetParam().depth},
                  {"test-picture", "Color pattern"},
                  {"resolution", "75"}});
    const std::optional<ScannedPage> onePass = scanner.ScanOne();
    ASSERT_TRUE(onePass);
    scanner.Set("three-pass", "yes");
    scanner.Set("three-pass-order", GetParam().order);
    const std::optional<ScannedPage> threePass = scanner.ScanOne();
    ASSERT_TRUE(threePass);
    EXPECT_EQ(scanner.windows.lastProgress.back().frames, 3);
    EXPECT_EQ(scanner.windows.lastProgress.back().frame, 3);

    EXPECT_EQ(threePass->info.depth, onePass->info.depth);
    EXPECT_EQ(threePass->info.width, onePass->info.width);
    EXPECT_EQ(threePass->info.height, onePass->info.height);
    EXPECT_EQ(threePass->Pixels(), onePass->Pixels());
    // The pattern is not grey: equal channels would hide a merge in the wrong places.
    const std::vector<std::uint8_t> pixels = onePass->Pixels();
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0), 0);
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }),
              0);
}

TEST(ImageForms, UnknownHeightCollectsRowsUntilTheEnd) {
    TestScanner scanner;
    scanner.Open({{"mode", "Gray"},
                  {"depth", "8"},
                  {"test-picture", "Solid white"},
                  {"resolution", "50"},
                  {"hand-scanner", "yes"}});
    EXPECT_EQ(scanner.library.Device()->Parameters().lines, -1);
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page);
    EXPECT_GT(page->info.height, 0);
    EXPECT_EQ(static_cast<int>(page->rows.size()), page->info.height);
    EXPECT_EQ(scanner.windows.lastProgress.back().linesExpected, -1);
    EXPECT_EQ(scanner.windows.lastProgress.back().linesRead, page->info.height);
    for (const auto& row : page->rows) {
        ASSERT_EQ(row, std::vector<std::uint8_t>(row.size(), 0xFF));
    }
}

class PaddedLines : public testing::TestWithParam<std::pair<const char*, const char*>> {};

INSTANTIATE_TEST_SUITE_P(Modes, PaddedLines,
                         testing::Values(std::pair{"Gray", "1"}, std::pair{"Gray", "8"},
                                         std::pair{"Gray", "16"}, std::pair{"Color", "8"}));

// With "ppl-loss" the device sends lines longer than their pixels: the bytes past the last pixel
// are padding, not pixels of the next row.
TEST_P(PaddedLines, WidthIsThePixelsAndTheStrideTheLine) {
    const auto [mode, depth] = GetParam();
    TestScanner scanner;
    scanner.Open(
        {{"mode", mode}, {"depth", depth}, {"test-picture", "Grid"}, {"resolution", "100"}});
    const std::optional<ScannedPage> full = scanner.ScanOne();
    ASSERT_TRUE(full);
    scanner.Set("ppl-loss", "13");
    const ScanParameters padded = scanner.library.Device()->Parameters();
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page);

    EXPECT_EQ(page->info.width, full->info.width - 13);
    EXPECT_GT(padded.bytesPerLine, (page->info.width * page->info.depth + 7) / 8);
    EXPECT_EQ(page->info.height, full->info.height);
    const std::size_t bits = static_cast<std::size_t>(page->info.width * page->info.depth);
    for (std::size_t r = 0; r < page->rows.size(); ++r) {
        const std::vector<std::uint8_t>& got = page->rows[r];
        const std::vector<std::uint8_t>& whole = full->rows[r];
        ASSERT_TRUE(
            std::equal(got.begin(), got.begin() + static_cast<long>(bits / 8), whole.begin()))
            << "row " << r;
        if (bits % 8 != 0) {
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
            ASSERT_EQ(got.back(), whole[bits / 8] & mask) << "row " << r;
        }
    }
}

} // namespace
} // namespace vellory::test
