/*
 * Checks the pages TiffPageWriter writes: by their raw directory, through libtiff's reader, and
 * byte for byte against a file made with libtiff's plain calls. A test first has the fake scanner
 * library deliver an image, which gives a handle and marks how many calls came before; it then
 * writes the page under that handle, so the calls recorded since the mark are the writer's own.
 * The fake can produce a row's content again from handle, row and length, so the expected pixels
 * are rebuilt after the write. Failed writes are judged by the status and by what is left in the
 * folder.
 */
#include "tiff/TiffPageWriter.h"
#include "scan/TargetFile.h"

#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/RawTiffDirectory.h"
#include "tests/tiff/TiffReadBack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace vellory::test {
namespace {

using Image = FakeScannerLibrary::Image;

// The thirteen entries of every page, in the ascending order a TIFF directory requires.
const std::vector<std::uint16_t> kPageTags = {256, 257, 258, 259, 262, 273, 274,
                                              277, 278, 279, 282, 283, 284};

#ifndef _WIN32
// POSIX has no call that only reads the mask, so it is set to 0 and put back at once. In between,
// the whole process has no mask: do not call this while another thread creates files.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
#endif

// Rebuilds the pixels a page must hold by asking the fake for each row again, at scanline length
// and not at the stored row length, so padding never counts. A negative height stands for as many
// rows as its absolute value: -50 gives 50.
std::vector<std::uint8_t> DeliveredRows(ImageHandle handle, const Image& image) {
    const std::size_t scanline = FakeScannerLibrary::ScanlineBytes(image);
    const int rows = image.height < 0 ? -image.height : image.height;
    std::vector<std::uint8_t> bytes;
    for (int row = 0; row < rows; ++row) {
        const std::vector<std::uint8_t> content =
            FakeScannerLibrary::RowContent(handle, row, scanline);
        bytes.insert(bytes.end(), content.begin(), content.end());
    }
    return bytes;
}

// The same page through libtiff's plain sequence: open, nine tags, strip size, scanlines, close,
// with libtiff's own buffering. The writer's pages must not differ from it by a byte.
void WritePlainSequence(const std::string& path, const Image& image, ImageHandle handle) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a helper returns from the helper alone: the failure is recorded, but the
    // calling test goes on to compare the files.
    ASSERT_NE(tif, nullptr);
    // The depth counts the bits of a whole pixel, so colour is split over three samples: 48 gives
    // 3 samples of 16 bits, while grey and 1-bit pages have one sample of the full depth.
    const bool colour = image.depth == 24 || image.depth == 48;
    const std::uint32_t rows = image.height < 0 ? -image.height : image.height;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, image.xResolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, image.yResolution);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, colour ? image.depth / 3 : image.depth);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? 2 : 1);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, 1);
    // TIFFScanlineSize works from the width, samples and bits set above, so the buffer can be
    // sized only after them.
    std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
    // The stored row length is passed where libtiff takes a number of rows: 32 bytes ask for 32
    // rows per strip. libtiff reads the value as signed and chooses for itself below 1, so -4
    // still has that effect after the cast.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(image.rowBytes)));
    for (std::uint32_t r = 0; r < rows; ++r) {
        FakeScannerLibrary::FillRow(handle, static_cast<int>(r), row.data(), row.size());
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), r, 0), 1);
    }
    // Closing writes out the last strip and the directory; the file is complete only from here on.
    TIFFClose(tif);
}

// Gives each test its own folder, fake scanner library and writer. Acquire comes before the write,
// since it supplies the handle and sets the mark from which WriterCalls counts.
class TiffPageWriterTest : public ::testing::Test {
protected:
    // The mark is set after the acquisition, so that call does not count as the writer's.
    // Acquiring again moves the mark on.
    ImageHandle Acquire(const Image& image) {
        fake_.Deliver(image);
        const ImageHandle handle = fake_.AcquireImage(nullptr);
        callsBefore_ = fake_.Calls().size();
        return handle;
    }
    // Passes the image's measures on as an ImageInfo, with the resolutions cut to whole numbers.
    // The identity of the file now at the path is looked up just before the write; where there is
    // none, an empty FileIdentity goes in.
    WriteStatus Write(const std::string& path, const Image& image, ImageHandle handle) {
        const ImageInfo info{static_cast<int>(image.xResolution),
                             static_cast<int>(image.yResolution),
                             image.width,
                             image.height,
                             image.depth,
                             image.rowBytes};
        return writer_.WriteTiffPage(path, info, handle,
                                     TargetFile::Exists(path).value_or(FileIdentity{}));
    }
    // Every call the writer made into the scanner library.
    std::vector<std::string> WriterCalls() const {
        return {fake_.Calls().begin() + static_cast<std::ptrdiff_t>(callsBefore_),
                fake_.Calls().end()};
    }

    TempDir dir_;
    // Must stay declared before the writer, which is constructed from it.
    FakeScannerLibrary fake_;
    TiffPageWriter writer_{fake_};
    // Length of the fake's call list when the last image was acquired.
    std::size_t callsBefore_ = 0;
};

// One image and the values its file must show, given as plain numbers so that they do not depend
// on the code under test.
struct PageCase {
    // Becomes part of the test's name, so it must be unique among the cases and fit into an
    // identifier.
    const char* name;
    Image image; // x and y resolution, width, height, depth, row bytes
    // One entry per sample, so its size is also the expected number of samples per pixel.
    std::vector<std::uint16_t> bitsPerSample;
    std::uint16_t photometric;
    // Equal to the image's row bytes where those are above 0, otherwise the number libtiff picks.
    std::uint32_t rowsPerStrip;
    // Full strips first, then the rows left over: 50 rows of 9 bytes at 12 rows a strip give four
    // strips of 108 bytes and one of 18.
    std::vector<std::uint64_t> stripByteCounts;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the struct's bytes.
void PrintTo(const PageCase& page, std::ostream* out) {
    *out << page.name;
}

class TiffPageLayoutTest : public TiffPageWriterTest,
                           public ::testing::WithParamInterface<PageCase> {};

TEST_P(TiffPageLayoutTest, WritesEveryRowAsDeliveredUnderTheDeclaredTags) {
    const PageCase& page = GetParam();
    const ImageHandle handle = Acquire(page.image);
    const std::string path = dir_.File("page001.tif");

    ASSERT_EQ(Write(path, page.image, handle), TiffWritten);

    const int rows = page.image.height < 0 ? -page.image.height : page.image.height;
    std::vector<std::string> expectedCalls;
    for (int row = 0; row < rows; ++row) {
        // Only depth 24 is read through ReadRowRGB; 48-bit colour goes through ReadRow, like grey.
        expectedCalls.push_back((page.image.depth == 24 ? "ReadRowRGB(" : "ReadRow(") +
                                std::to_string(handle) + "," + std::to_string(row) + ")");
    }
    // Comparing the whole list also catches a row that is skipped, read twice or read out of
    // order.
    EXPECT_EQ(WriterCalls(), expectedCalls);

    // The raw view shows which entries are present and in what order, which the values from
    // libtiff's reader do not tell.
    const RawTiffDirectory raw(path);
    EXPECT_EQ(raw.ByteOrder(), "II");
    EXPECT_EQ(raw.Magic(), 42);
    EXPECT_EQ(raw.Tags(), kPageTags);
    // An offset of 0 ends the chain of directories.
    EXPECT_EQ(raw.NextDirectory(), 0u);
    EXPECT_EQ(raw.Shorts(TIFFTAG_BITSPERSAMPLE), page.bitsPerSample);

    const TiffReadBack back = TiffReadBack::Read(path);
    EXPECT_EQ(back.directories, 1);
    EXPECT_EQ(back.width, static_cast<std::uint32_t>(page.image.width));
    EXPECT_EQ(back.length, static_cast<std::uint32_t>(rows));
    EXPECT_EQ(back.samplesPerPixel, page.bitsPerSample.size());
    EXPECT_EQ(back.photometric, page.photometric);
    EXPECT_EQ(back.compression, COMPRESSION_NONE);
    EXPECT_EQ(back.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(back.planarConfig, PLANARCONFIG_CONTIG);
    EXPECT_EQ(back.rowsPerStrip, page.rowsPerStrip);
    EXPECT_EQ(back.xResolution, static_cast<float>(page.image.xResolution));
    EXPECT_EQ(back.yResolution, static_cast<float>(page.image.yResolution));
    // A page with a known resolution gets no unit entry; 296 is missing from kPageTags as well.
    EXPECT_EQ(back.resolutionUnit, 0);
    EXPECT_EQ(back.stripByteCounts, page.stripByteCounts);
    EXPECT_EQ(back.imageData, DeliveredRows(handle, page.image));

    const std::string plain = dir_.File("plain.tif");
    WritePlainSequence(plain, page.image, handle);
    // Equal files also agree in where the strips and the directory lie, which the checks above
    // leave open.
    EXPECT_EQ(FileBytes(path), FileBytes(plain));

#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // 07777 drops the file type bits. A new page gets the mode of any newly created file: under a
    // mask of 022, 0666 becomes 0644.
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~CurrentUmask());
#endif
    // Whatever else the writer may have put into the folder on its way must be gone.
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"page001.tif", "plain.tif"}));
}

// A 1-bit row of 100 pixels takes 13 bytes, so 16 rows make 208 and the last 2 of 50 rows make 26.
// Where libtiff chooses, 8192 / 13 gives strips of 630 rows or 8190 bytes, and the last 10 of 640
// rows make 130. A 4200-byte row fits only once into 8192, so it gets a strip to itself.
INSTANTIATE_TEST_SUITE_P(
    Pages, TiffPageLayoutTest,
    ::testing::Values(
        // A stored row longer than the scanline (30 bytes) still gives 30-byte rows, and its
        // 32 bytes become 32 rows per strip: one strip for 20 rows.
        PageCase{"Rgb24", {300, 300, 10, 20, 24, 32}, {8, 8, 8}, 2, 32, {600}},
        PageCase{"Rgb48", {200, 200, 7, 5, 48, 44}, {16, 16, 16}, 2, 44, {210}},
        PageCase{"Grey16", {150, 75, 9, 4, 16, 20}, {16}, 1, 20, {72}},
        PageCase{
            "Grey8NegativeHeight", {300, 300, 9, -50, 8, 12}, {8}, 1, 12, {108, 108, 108, 108, 18}},
        PageCase{"Bilevel1", {600, 600, 100, 50, 1, 16}, {1}, 1, 16, {208, 208, 208, 26}},
        // Row bytes of 0 or less leave the strip size to libtiff: 8192 bytes' worth of rows.
        PageCase{"RowBytesZero", {300, 300, 100, 640, 1, 0}, {1}, 1, 630, {8190, 130}},
        PageCase{"RowBytesNegativeWideRow",
                 {300, 300, 1400, 3, 24, -4},
                 {8, 8, 8},
                 2,
                 1,
                 {4200, 4200, 4200}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// 0 is no valid TIFF resolution: a page whose scanner gave none (or nonsense) says it has no
// absolute size, with square pixels, and keeps every other entry.
TEST_F(TiffPageWriterTest, AnUnknownResolutionIsWrittenAsNoAbsoluteUnit) {
    // One bad side is enough: with {300, 0} the usable 300 is given up too, and both sides read
    // back as 1.
    const std::vector<std::pair<double, double>> resolutions = {
        {0, 0}, {300, 0}, {0, 300}, {-75, -75}};
    for (const auto& [x, y] : resolutions) {
        SCOPED_TRACE(std::to_string(x) + " x " + std::to_string(y));
        const Image image{x, y, 5, 3, 8, 8};
        const ImageHandle handle = Acquire(image);
        // From the second round on, the path already holds the page of the round before, so these
        // writes replace a file.
        const std::string path = dir_.File("page001.tif");

        ASSERT_EQ(Write(path, image, handle), TiffWritten);

        const RawTiffDirectory raw(path);
        std::vector<std::uint16_t> tags = kPageTags;
        // 296 is higher than the tags in kPageTags, so appending it keeps the list ascending.
        tags.push_back(TIFFTAG_RESOLUTIONUNIT);
        EXPECT_EQ(raw.Tags(), tags);
        const TiffReadBack back = TiffReadBack::Read(path);
        EXPECT_EQ(back.xResolution, 1.0f);
        EXPECT_EQ(back.yResolution, 1.0f);
        EXPECT_EQ(back.resolutionUnit, RESUNIT_NONE);
        EXPECT_EQ(back.imageData, DeliveredRows(handle, image));
    }
}

// libtiff 4.5 closes an image without rows with a directory that has no strip entries, and its
// own reader refuses such a file: the page is checked by its bytes alone.
TEST_F(TiffPageWriterTest, HeightZeroReadsNoRowAndWritesTheEmptyImage) {
    const Image image{300, 300, 10, 0, 24, 32};
    const ImageHandle handle = Acquire(image);
    const std::string path = dir_.File("page001.tif");

    ASSERT_EQ(Write(path, image, handle), TiffWritten);

    EXPECT_TRUE(WriterCalls().empty());
    const RawTiffDirectory raw(path);
    EXPECT_EQ(raw.ByteOrder(), "II");
    EXPECT_EQ(raw.Magic(), 42);
    // The usual entries without 273 and 279, the strips' offsets and byte counts.
    EXPECT_EQ(raw.Tags(),
              (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 274, 277, 278, 282, 283, 284}));
    EXPECT_EQ(raw.Single(TIFFTAG_IMAGELENGTH), 0u);
    // The row bytes still set the rows per strip, though there is no strip.
    EXPECT_EQ(raw.Single(TIFFTAG_ROWSPERSTRIP), 32u);
    EXPECT_EQ(raw.NextDirectory(), 0u);
    const std::string plain = dir_.File("plain.tif");
    WritePlainSequence(plain, image, handle);
    EXPECT_EQ(FileBytes(path), FileBytes(plain));
}

// Modes, links and immutable folders are POSIX's; the Windows counterparts are in the file
// replacement's own tests.
#ifndef _WIN32
TEST_F(TiffPageWriterTest, ReplacesAnExistingFileKeepingItsMode) {
    const std::string path = dir_.File("page001.tif");
    {
        std::FILE* old = std::fopen(path.c_str(), "w");
        std::fputs("the page scanned yesterday", old);
        std::fclose(old);
    }
    // chmod is not subject to the mask. 0640 differs from the 0644 a new file gets under the
    // common mask of 022, so a page left with a new file's mode would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Image image{300, 300, 10, 20, 24, 32};

    ASSERT_EQ(Write(path, image, Acquire(image)), TiffWritten);

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(TiffReadBack::Read(path).length, 20u);
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"page001.tif"});
}

TEST_F(TiffPageWriterTest, ReplacesTheFileASymbolicLinkNamesAndKeepsTheLink) {
    const std::string target = dir_.File("kept.tif");
    const std::string link = dir_.File("page001.tif");
    std::fclose(std::fopen(target.c_str(), "w"));
    // The link's text is relative to the folder the link lies in.
    ASSERT_EQ(::symlink("kept.tif", link.c_str()), 0);
    const Image image{300, 300, 10, 20, 8, 12};

    ASSERT_EQ(Write(link, image, Acquire(image)), TiffWritten);

    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report the file behind it.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(TiffReadBack::Read(target).length, 20u);
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"kept.tif", "page001.tif"}));
}

// A folder marked immutable takes no new names, but its files can still be rewritten.
class ImmutableFolder {
public:
    // Reads the flags before adding one, because FS_IOC_SETFLAGS replaces the whole set. Where the
    // file system has no such flags or the process lacks the privilege, an ioctl fails and Set()
    // stays false; nothing is thrown.
    explicit ImmutableFolder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Takes the flag off only if this object put it on. This has to happen before the temporary
    // folder is removed, since nothing in an immutable folder can be deleted.
    ~ImmutableFolder() {
        if (set_) {
            int flags = 0;
            ::ioctl(fd_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Set() const { return set_; }

private:
    // Stays open for the object's life, so the flag comes off the same folder it was put on;
    // negative if the folder could not be opened.
    int fd_;
    bool set_ = false;
};

TEST_F(TiffPageWriterTest, WritesInPlaceWhereTheFolderTakesNoNewFile) {
    const std::string path = dir_.File("page001.tif");
    // The file must exist before the folder is marked, as none can be added afterwards. Its inode
    // is noted to tell a rewritten file from one put in its place.
    std::fclose(std::fopen(path.c_str(), "w"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const Image image{300, 300, 100, 50, 1, 16};
    const ImageHandle handle = Acquire(image);
    // Declared outside the block because the checks come after it, and set to a failure until the
    // write has run.
    WriteStatus result = TiffOpenFailed;
    {
        // The block limits the mark to the write itself.
        ImmutableFolder immutable(dir_.Path());
        if (!immutable.Set()) {
            GTEST_SKIP() << "this file system or process cannot mark a folder immutable";
        }
        result = Write(path, image, handle);
    }

    EXPECT_EQ(result, TiffWritten);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(TiffReadBack::Read(path).imageData, DeliveredRows(handle, image));
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"page001.tif"});
}

#endif

// libtiff's allocator gives no block for a zero-byte scanline, a real failed allocation.
TEST_F(TiffPageWriterTest, FailedRowBufferReadsNoRowAndLeavesNoFile) {
    // A width of 0 makes the scanline 0 bytes long, although the image states 16 bytes a row.
    const Image image{300, 300, 0, 20, 8, 16};
    const std::string path = dir_.File("page001.tif");

    EXPECT_EQ(Write(path, image, Acquire(image)), TiffWriteFailed);

    EXPECT_TRUE(WriterCalls().empty());
    EXPECT_TRUE(FolderEntries(dir_.Path()).empty());
}

} // namespace
} // namespace vellory::test
