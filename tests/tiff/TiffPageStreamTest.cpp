// Pages whose rows reach their file as the scanner delivers them: the file is the one a held
// page gives, byte for byte; nothing is under the page's name before the page is whole; a page
// that is never written leaves nothing.
#include "files/StagingFiles.h"
#include "tiff/TiffPageWriter.h"

#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

using Image = FakeScannerLibrary::Image;

class TiffPageStreamTest : public ::testing::Test {
protected:
    ImageHandle Acquire(const Image& image) {
        fake_.Deliver(image);
        const ImageHandle handle = fake_.AcquireImage(nullptr);
        callsBefore_ = fake_.Calls().size();
        return handle;
    }
    // The fake's rows of `handle`, delivered to `stream` as a scanner would: `rows` of them,
    // the page announced with `announced` rows (-1: not known).
    static void Deliver(PageStream& stream, const Image& image, ImageHandle handle, int announced,
                        int rows) {
        ImageInfo form = image.Info();
        form.xResolution = 0;
        form.yResolution = 0;
        form.height = announced;
        ASSERT_TRUE(stream.Begin(form));
        std::vector<std::uint8_t> row(FakeScannerLibrary::ScanlineBytes(image));
        for (int r = 0; r < rows; ++r) {
            FakeScannerLibrary::FillRow(handle, r, row.data(), row.size());
            stream.Row(row.data());
        }
        stream.End(rows);
    }
    std::vector<std::string> StagingFilesIn(const std::string& folder) const {
        std::vector<std::string> staged;
        for (const std::string& name : FolderEntries(folder)) {
            if (IsStagingName(name)) {
                staged.push_back(name);
            }
        }
        return staged;
    }
    std::size_t RowReads() const { return fake_.Calls().size() - callsBefore_; }

    TempDir dir_;
    FakeScannerLibrary fake_;
    TiffPageWriter writer_{fake_};
    std::size_t callsBefore_ = 0;
};

struct StreamCase {
    const char* name;
    Image image;   // x and y resolution, width, height, depth, row bytes
    int announced; // rows announced before the page: -1 not known
    bool fromStream;
};

void PrintTo(const StreamCase& page, std::ostream* out) {
    *out << page.name;
}

class StreamedPageTest : public TiffPageStreamTest,
                         public ::testing::WithParamInterface<StreamCase> {};

// The rows go to a staging file as they come; the writer completes it, reading no row from the
// library, and the file is the held page's. Where the page came shorter than announced, or its
// height was not known before, the rows are written again at the right height (the strips of a
// file follow its height), read back from what was streamed.
TEST_P(StreamedPageTest, IsTheHeldPagesFileByteForByte) {
    const StreamCase& page = GetParam();
    const ImageHandle handle = Acquire(page.image);
    const std::string path = dir_.File("streamed.tif");
    const std::shared_ptr<PageStream> stream = writer_.StreamTo(path, {});
    Deliver(*stream, page.image, handle, page.announced, page.image.height);

    EXPECT_EQ(StagingFilesIn(dir_.Path()).size(), 1u);
    EXPECT_EQ(FolderEntries(dir_.Path()).size(), 1u); // nothing under the page's name yet
    std::vector<std::uint8_t> row(FakeScannerLibrary::ScanlineBytes(page.image));
    for (int r = 0; r < page.image.height; ++r) {
        ASSERT_TRUE(stream->ReadBack(r, row.data())) << r;
        ASSERT_EQ(row, FakeScannerLibrary::RowContent(handle, r, row.size())) << r;
    }

    ASSERT_EQ(writer_.WriteTiffPage(path, page.image.Info(), handle, {}), TiffWritten);
    EXPECT_EQ(RowReads() == 0, page.fromStream);

    TiffPageWriter held(fake_);
    ASSERT_EQ(held.WriteTiffPage(dir_.File("held.tif"), page.image.Info(), handle, {}),
              TiffWritten);
    EXPECT_EQ(FileBytes(path), FileBytes(dir_.File("held.tif")));
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"held.tif", "streamed.tif"}));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StreamedPageTest,
    ::testing::Values(StreamCase{"Rgb24", {300, 300, 10, 20, 24, 32}, 20, true},
                      StreamCase{"Rgb48", {200, 200, 7, 5, 48, 44}, 5, true},
                      StreamCase{"Grey16", {150, 75, 9, 4, 16, 20}, 4, true},
                      StreamCase{"Grey8ManyStrips", {300, 300, 9, 50, 8, 12}, 50, true},
                      StreamCase{"Bilevel1ManyStrips", {600, 600, 100, 50, 1, 16}, 50, true},
                      StreamCase{"NoResolution", {0, 0, 10, 20, 24, 32}, 20, true},
                      StreamCase{"ShorterThanAnnounced", {300, 300, 100, 37, 1, 16}, 50, false},
                      StreamCase{"HeightNotKnown", {300, 300, 10, 20, 24, 32}, -1, false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A page that is never written (cancelled, refused, failed) leaves nothing: its stream goes with
// the image. A read left running in a scanner that does not answer abandons its stream, which
// removes its file at once and takes no more rows.
TEST_F(TiffPageStreamTest, APageNeverWrittenLeavesNothing) {
    const Image image{300, 300, 10, 20, 24, 32};
    const ImageHandle handle = Acquire(image);
    {
        const std::shared_ptr<PageStream> stream = writer_.StreamTo(dir_.File("p1.tif"), {});
        Deliver(*stream, image, handle, 20, 12);
        EXPECT_EQ(StagingFilesIn(dir_.Path()).size(), 1u);
    }
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{});

    const std::shared_ptr<PageStream> stream = writer_.StreamTo(dir_.File("p2.tif"), {});
    Deliver(*stream, image, handle, 20, 12);
    stream->Abandon();
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{});
    std::vector<std::uint8_t> row(FakeScannerLibrary::ScanlineBytes(image));
    stream->Row(row.data());
    EXPECT_FALSE(stream->Begin(image.Info()));
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{});
}

// Forms the file cannot take are not streamed: the library holds such a page, and the batch
// asks about it as it does for every held page.
TEST_F(TiffPageStreamTest, FormsTheFileCannotTakeAreNotStreamed) {
    for (const int depth : {2, 4, 12, 32}) {
        const std::shared_ptr<PageStream> stream = writer_.StreamTo(dir_.File("p.tif"), {});
        EXPECT_FALSE(stream->Begin(ImageInfo{300, 300, 10, 20, depth, 40})) << depth;
    }
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{});
}

} // namespace
} // namespace vellory::test
