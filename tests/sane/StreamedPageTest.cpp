// Pages of SANE's test device streamed to their files as the device delivers them: what the
// batch reads of the held image is the page the library would have held in memory, in every
// form the file takes and where the device does not know the page's height; a page cancelled or
// failed during its read leaves nothing in the folder.
#include "files/StagingFiles.h"
#include "tiff/TiffPageWriter.h"

#include "tests/sane/TestScanner.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vellory::test {
namespace {

using Scan = ScannerWindows::WaitChoice;

struct StreamCase {
    const char* name;
    OptionSettings settings;
};

void PrintTo(const StreamCase& page, std::ostream* out) {
    *out << page.name;
}

class StreamedPages : public ::testing::TestWithParam<StreamCase> {
protected:
    TempDir dir_;
};

TEST_P(StreamedPages, AreThePagesHeldInMemory) {
    std::optional<ScannedPage> inMemory;
    {
        // One opening of the device at a time: the test backend refuses a second.
        TestScanner held;
        held.Open(GetParam().settings);
        inMemory = held.ScanOne();
    }
    ASSERT_TRUE(inMemory);

    TestScanner streamed;
    streamed.Open(GetParam().settings);
    TiffPageWriter writer(streamed.library);
    const std::string path = dir_.File("page.tif");
    streamed.library.StreamNextImageTo(writer.StreamTo(path, {}));
    streamed.windows.scanAnswers.push_back(Scan::Scan);
    const ImageHandle image = streamed.library.AcquireImage(nullptr);
    streamed.library.StreamNextImageTo(nullptr);
    ASSERT_NE(image, 0u);
    // Before the writer completes it, the page is only a staging file.
    const std::vector<std::string> before = FolderEntries(dir_.Path());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(IsStagingName(before[0])) << before[0];

    ImageInfo info;
    info.xResolution = static_cast<int>(streamed.library.QueryXResolution(image));
    info.yResolution = static_cast<int>(streamed.library.QueryYResolution(image));
    info.width = streamed.library.QueryWidth(image);
    info.height = streamed.library.QueryHeight(image);
    info.depth = streamed.library.QueryDepth(image);
    info.rowBytes = streamed.library.QueryRowBytes(image);
    EXPECT_EQ(writer.WriteTiffPage(path, info, image, {}), TiffWritten);
    const ScannedPage page = streamed.ReadAndFree(image);

    EXPECT_EQ(page.info.width, inMemory->info.width);
    EXPECT_EQ(page.info.height, inMemory->info.height);
    EXPECT_EQ(page.info.depth, inMemory->info.depth);
    EXPECT_EQ(page.info.rowBytes, inMemory->info.rowBytes);
    EXPECT_TRUE(page.rows == inMemory->rows);
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"page.tif"});
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StreamedPages,
    ::testing::Values(
        StreamCase{"Color8", {{"mode", "Color"}, {"resolution", "75"}}},
        StreamCase{"Color16", {{"mode", "Color"}, {"depth", "16"}, {"resolution", "50"}}},
        StreamCase{"Gray16", {{"mode", "Gray"}, {"depth", "16"}, {"resolution", "75"}}},
        StreamCase{"Lineart", {{"mode", "Gray"}, {"depth", "1"}, {"resolution", "75"}}},
        // The device announces no height: the rows are streamed all the same, and the file is
        // written at the height that came.
        StreamCase{"HandScanner",
                   {{"mode", "Color"}, {"resolution", "75"}, {"hand-scanner", "yes"}}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The page picture is sampled from the passing rows for a window that shows pages, and not at
// all for one that does not (vellory-scan's): the file is the same either way.
TEST(StreamedPage, HasAPictureOnlyForAWindowThatShowsIt) {
    TempDir dir;
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const bool showsPages : {true, false}) {
        SCOPED_TRACE(showsPages ? "shows pages" : "shows none");
        TestScanner scanner;
        scanner.Open({{"mode", "Color"}, {"resolution", "75"}});
        scanner.windows.showsPages = showsPages;
        TiffPageWriter writer(scanner.library);
        const std::string path = dir.File(showsPages ? "shown.tif" : "unseen.tif");
        scanner.library.StreamNextImageTo(writer.StreamTo(path, {}));
        scanner.windows.scanAnswers.push_back(Scan::Scan);
        const ImageHandle image = scanner.library.AcquireImage(nullptr);
        scanner.library.StreamNextImageTo(nullptr);
        ASSERT_NE(image, 0u);
        ASSERT_EQ(scanner.windows.shown.size(), 1u);
        const std::optional<DisplayImage>& shown = scanner.windows.shown[0];
        EXPECT_EQ(shown.has_value(), showsPages);
        if (shown) {
            // Sampled over the whole page: the picture has the page's proportions.
            const double pageRatio = static_cast<double>(scanner.library.QueryWidth(image)) /
                                     scanner.library.QueryHeight(image);
            EXPECT_NEAR(static_cast<double>(shown->width) / shown->height, pageRatio, 0.02);
        }
        ImageInfo info;
        info.width = scanner.library.QueryWidth(image);
        info.height = scanner.library.QueryHeight(image);
        info.depth = scanner.library.QueryDepth(image);
        info.xResolution = static_cast<int>(scanner.library.QueryXResolution(image));
        info.yResolution = static_cast<int>(scanner.library.QueryYResolution(image));
        ASSERT_EQ(writer.WriteTiffPage(path, info, image, {}), TiffWritten);
        scanner.library.FreeImage(image);
        bytes.push_back(FileBytes(path));
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

// Cancelled while its rows arrive: nothing of the page stays, under its name or staged.
TEST(StreamedPage, CancelledDuringItsReadLeavesNothing) {
    TempDir dir;
    TestScanner scanner;
    scanner.Open({{"mode", "Color"}, {"resolution", "150"}});
    TiffPageWriter writer(scanner.library);
    bool cancelled = false;
    scanner.windows.onProgress = [&](PageRead& read, const ReadProgress& progress) {
        if (!cancelled && progress.bytesRead > 0) {
            cancelled = true;
            EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u); // the staged page
            read.Cancel();
        }
    };
    scanner.library.StreamNextImageTo(writer.StreamTo(dir.File("page.tif"), {}));
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Close};
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u);
    scanner.library.StreamNextImageTo(nullptr);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

} // namespace
} // namespace vellory::test
