/*
 * Checks what a page write reports and leaves behind when its file cannot be opened or the disk
 * fills part way. The open cases run in the test process and compare the folder and the library's
 * call count before and after. The disk-full cases write in a forked child under a file size
 * limit; the child sends its result, the rows read and the failure reason through a pipe, and the
 * parent checks them together with the folder. In both groups the folder must end as it was before
 * the write.
 */
#include "scan/TargetFile.h"
#include "tiff/TiffPageWriter.h"
#include "tiff/TiffWriteBuffer.h"

#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/TiffReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vellory::test {
namespace {

using Image = FakeScannerLibrary::Image;

// The path comes from a function because the temporary folder it lies in exists only once the test
// runs.
struct OpenFailureCase {
    const char* name;
    // Prepares the folder and gives the full path the writer cannot open.
    std::function<std::string(const TempDir&)> prepare;
    const char* reason; // what the writer gives as the reason
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its messages
// instead of the struct's raw bytes.
void PrintTo(const OpenFailureCase& page, std::ostream* out) {
    *out << page.name;
}

class TiffPageWriterOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(TiffPageWriterOpenFailureTest, ReadsNoRowAndLeavesTheFolderAsItWas) {
    TempDir dir;
    const std::string path = GetParam().prepare(dir);
    // Taken after prepare, which may itself have put a file or a folder there.
    const std::vector<std::string> entriesBefore = FolderEntries(dir.Path());
    FakeScannerLibrary fake;
    const Image image{300, 300, 10, 20, 24, 32};
    fake.Deliver(image);
    const ImageHandle handle = fake.AcquireImage(nullptr);
    // Counted after the image is acquired, so that only calls made during the write can change it.
    const std::size_t callsBefore = fake.Calls().size();
    TiffPageWriter writer(fake);

    EXPECT_EQ(writer.WriteTiffPage(path, image.Info(), handle,
                                   TargetFile::Exists(path).value_or(FileIdentity{})),
              TiffOpenFailed);

    EXPECT_EQ(writer.LastFailure(), GetParam().reason);
    EXPECT_EQ(fake.Calls().size(), callsBefore);
    EXPECT_EQ(FolderEntries(dir.Path()), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TiffPageWriterOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingFolder",
                        [](const TempDir& dir) { return dir.File("missing/page001.tif"); },
                        "No such file or directory"},
        OpenFailureCase{"PathThroughAFile",
                        [](const TempDir& dir) {
                            EXPECT_TRUE(WriteFileText(dir.File("notes.txt"), "notes"));
                            return dir.File("notes.txt/page001.tif");
                        },
                        "Not a directory"},
        OpenFailureCase{"FolderWhereTheFileShouldBe",
                        [](const TempDir& dir) {
                            ::mkdir(dir.File("page001.tif").c_str(), 0777);
                            return dir.File("page001.tif");
                        },
                        "Is a directory"},
        OpenFailureCase{
            "NameLongerThanNameMax",
            [](const TempDir& dir) { return dir.File(std::string(NAME_MAX + 1, 'p') + ".tif"); },
            "File name too long"}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) {
        // This becomes part of the test's name, so case names must differ from each other and keep
        // to letters and digits.
        return std::string(info.param.name);
    });

// A page whose file may grow only to a given size: the child that writes it has RLIMIT_FSIZE
// set and SIGXFSZ ignored, so libtiff's write() fails with EFBIG as on a full disk.
struct DiskFullCase {
    const char* name;
    Image image;
    // File size at which the disk is full, given the page's scanline size.
    std::function<rlim_t(std::size_t scanline)> limit;
    // Rows the writer takes from the library before the failure stops it; the test expects them in
    // order from 0, each read once.
    int rowsRead;
    bool existingFile;
};

void PrintTo(const DiskFullCase& page, std::ostream* out) {
    *out << page.name;
}

struct ChildOutcome {
    // Stays -1 when the child sends less than a result and a row count.
    int result = -1;
    std::vector<int> rowsRead;
    std::string reason; // the writer's LastFailure
};

// Writes the page in a child, because the lowered limit would otherwise bind the test process for
// the rest of its run. The message is a run of ints: the result, the number of rows, the row
// numbers, then one int for each character of the reason. A result of 2 after rows 0 and 1 starts
// 2, 2, 0, 1.
ChildOutcome WriteInChildWithFileSizeLimit(const std::string& path, const Image& image,
                                           rlim_t limit) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        FakeScannerLibrary fake;
        fake.Deliver(image);
        const ImageHandle handle = fake.AcquireImage(nullptr);
        TiffPageWriter writer(fake);
        std::vector<int> message{writer.WriteTiffPage(
            path, image.Info(), handle, TargetFile::Exists(path).value_or(FileIdentity{}))};
        const std::vector<int> rows = fake.RowsRead();
        message.push_back(static_cast<int>(rows.size()));
        message.insert(message.end(), rows.begin(), rows.end());
        // The reason needs no length of its own: it is whatever follows the counted rows.
        for (const char c : writer.LastFailure()) {
            message.push_back(c);
        }
        const auto* bytes = reinterpret_cast<const char*>(message.data());
        std::size_t left = message.size() * sizeof(int);
        // write may take only part of the data, so the loop goes on from where it stopped. The
        // file size limit does not apply to a pipe.
        while (left > 0) {
            const ssize_t written = ::write(pipeFds[1], bytes, left);
            if (written <= 0) {
                ::_exit(2);
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::vector<int> message;
    int value = 0;
    // Ends when the child exits, which works only because the parent has closed its own copy of
    // the write end. The reading comes before waitpid: a child with more to send than the pipe
    // holds would otherwise block, with the parent waiting for it.
    while (::read(pipeFds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
        message.push_back(value);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ChildOutcome outcome;
    if (message.size() >= 2) {
        outcome.result = message[0];
        // Capped at the ints that arrived, so the copy below stays inside the message.
        const auto rows =
            std::min<std::size_t>(static_cast<std::size_t>(message[1]), message.size() - 2);
        outcome.rowsRead.assign(message.begin() + 2, message.begin() + 2 + rows);
        for (auto c = message.begin() + 2 + rows; c != message.end(); ++c) {
            outcome.reason.push_back(static_cast<char>(*c));
        }
    }
    return outcome;
}

class TiffPageWriterDiskFullTest : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(TiffPageWriterDiskFullTest, ReportsWriteFailedAndKeepsWhatThePathHeld) {
    const DiskFullCase& page = GetParam();
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    const std::string previous = "the page scanned yesterday";
    if (page.existingFile) {
        ASSERT_TRUE(WriteFileText(path, previous));
    }
    const rlim_t limit = page.limit(FakeScannerLibrary::ScanlineBytes(page.image));

    const ChildOutcome outcome = WriteInChildWithFileSizeLimit(path, page.image, limit);

    EXPECT_EQ(outcome.result, TiffWriteFailed);
    EXPECT_EQ(outcome.reason, "File too large");
    std::vector<int> expectedRows(static_cast<std::size_t>(page.rowsRead));
    for (int row = 0; row < page.rowsRead; ++row) {
        expectedRows[static_cast<std::size_t>(row)] = row;
    }
    EXPECT_EQ(outcome.rowsRead, expectedRows);
    if (page.existingFile) {
        // Content and names are both checked: the first shows that the old page was not touched,
        // the second that no staging file stayed beside it.
        EXPECT_EQ(FileText(path), previous);
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"page001.tif"});
    } else {
        EXPECT_TRUE(FolderEntries(dir.Path()).empty());
    }
}

// The header of a classic TIFF file: byte order, magic number and directory offset, 2 + 2 + 4
// bytes.
constexpr rlim_t kHeader = 8;
// Rows of at least twice libtiff's buffer make every row hand at least one full buffer to
// write(), so the disk fills during the row the limit falls in.
constexpr int kWideRowWidth = static_cast<int>((2 * kTiffWriteBufferBytes + 2) / 3);
// The + 2 makes the division round up. With a buffer of 100 bytes, 202 / 3 gives 67 pixels and 201
// bytes, enough for two buffers; 200 / 3 would give 66 and only 198.
static_assert(3 * static_cast<std::int64_t>(kWideRowWidth) >= 2 * kTiffWriteBufferBytes);

// Each limit places the failure. Ten and a half rows past the header, rows 0 to 9 fit and row 10
// does not, so 11 rows are read. In the narrow pages the scanline is 300 bytes: a limit of 8 + 50
// * 300 = 15008 cuts into the 30000 bytes of rows, while 8 + 100 * 300 = 30008 holds the header
// and all the rows and leaves no room for the directory. Both fail after all 100 rows were read.
INSTANTIATE_TEST_SUITE_P(
    Limits, TiffPageWriterDiskFullTest,
    ::testing::Values(
        DiskFullCase{"ScanlineFailsAtRow10Of100",
                     {300, 300, kWideRowWidth, 100, 24, 3 * kWideRowWidth},
                     [](std::size_t scanline) { return kHeader + 10 * scanline + scanline / 2; },
                     11,
                     true},
        // 30000 bytes of rows fit in libtiff's buffer: nothing reaches write() before the flush.
        DiskFullCase{"FlushFailsOnTheRows",
                     {300, 300, 100, 100, 24, 300},
                     [](std::size_t scanline) { return kHeader + 50 * scanline; },
                     100,
                     true},
        DiskFullCase{"FlushFailsOnTheDirectory",
                     {300, 300, 100, 100, 24, 300},
                     [](std::size_t scanline) { return kHeader + 100 * scanline; },
                     100,
                     false}),
    [](const ::testing::TestParamInfo<DiskFullCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace vellory::test
