// The batch with the real page writer, where what it leaves on disk matters: a page write ended
// by a signal, staging files that earlier runs left behind, and a name that another program
// writes while the page is scanned.
#include "scan/ScanBatch.h"

#include "scan/ControlIds.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/StalledBatch.h"
#include "tests/support/TempDir.h"
#include "tiff/TiffPageWriter.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vellory {
namespace {

using Names = std::vector<std::string>;

void SetUpHost(test::ScriptedHost& host, const std::string& folder) {
    host.SetField(IDC_OUTPUT_DIRECTORY, folder);
    host.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
    host.SetField(IDC_BEGINNING_INDEX, "1");
    host.Answer("y");
}

// Case 6: a signal that ends the program while a page is being written. The batch in a child
// process stops for good in the middle of the page's rows; the parent then sends the signal.
class BatchSignalTest : public testing::TestWithParam<int> {};

TEST_P(BatchSignalTest, EndsTheProgramWithoutLeavingTheStagingFile) {
    const int signal = GetParam();
    test::TempDir dir;
    // The test runner may ignore SIGINT (ctest in the background); a user's program does not.
    const test::StalledBatch batch =
        test::StartStalledBatch(dir.Path(), [signal] { std::signal(signal, SIG_DFL); });
    ASSERT_GT(batch.child, 0);
    const pid_t child = batch.child;
    const bool stoppedInThePage = batch.stoppedInThePage;
    if (stoppedInThePage) {
        EXPECT_EQ(test::FolderEntries(dir.Path()).size(), 1u)
            << "a staging file while the page is written";
        ::kill(child, signal);
    } else {
        ADD_FAILURE() << "the batch never reached the page's rows";
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "ended by the signal, as it would have without the cleanup; status " << status;
    EXPECT_EQ(test::FolderEntries(dir.Path()), Names{});
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignalTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGHUP ? "SIGHUP"
                                                                       : "SIGINT");
                         });

// Staging files left by runs that were killed outright (SIGKILL, a crash, a power cut) are
// removed by the next batch in the folder: only those of this program, and only where no living
// process holds them.
TEST(BatchLeftoversTest, RemovesStaleStagingFilesAndNothingElse) {
    test::TempDir dir;
    const auto make = [&](const std::string& name) {
        std::ofstream(dir.File(name)) << "left over";
    };
    const std::string stale = ".vellory-0123456789abcdef.part";
    const std::string held = ".vellory-fedcba9876543210.part";
    make(stale);
    make(held);
    const Names kept = {
        ".vellory-0123456789abcde.part",      // a digit short
        ".vellory-0123456789abcdeg.part",     // not hexadecimal
        ".vellory-0123456789ABCDEF.part",     // not as the program writes them
        ".vellory-0123456789abcdef.part.tif", // someone's page
        "page.part",
        "x.vellory-0123456789abcdef.part",
        "notes.txt",
    };
    for (const std::string& name : kept) {
        make(name);
    }
    ASSERT_EQ(::symlink("notes.txt", dir.File(".vellory-1111111111111111.part").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File(".vellory-2222222222222222.part").c_str(), 0755), 0);
    // A page another batch is writing right now: its writer holds the lock.
    const int holder = ::open(dir.File(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    test::ScriptedHost host;
    SetUpHost(host, dir.Path());
    test::FakeScannerLibrary library; // no page: the scanner's window is closed at once
    TiffPageWriter writer(library);
    ScanBatch(host, library, writer).Run();
    ::close(holder);

    Names expected = kept;
    expected.push_back(held);
    expected.push_back(".vellory-1111111111111111.part");
    expected.push_back(".vellory-2222222222222222.part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::FolderEntries(dir.Path()), expected);
}

TEST(BatchLeftoversTest, DecliningTheFirstNameRemovesNothing) {
    test::TempDir dir;
    std::ofstream(dir.File(".vellory-0123456789abcdef.part")) << "left over";
    test::ScriptedHost declining; // answers No
    declining.SetField(IDC_OUTPUT_DIRECTORY, dir.Path());
    declining.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
    declining.SetField(IDC_BEGINNING_INDEX, "1");
    test::FakeScannerLibrary library;
    TiffPageWriter writer(library);
    EXPECT_EQ(ScanBatch(declining, library, writer).Run(), ScanBatch::Outcome::NotConfirmed);
    EXPECT_EQ(test::FolderEntries(dir.Path()), Names{".vellory-0123456789abcdef.part"});
}

// Another program (a second batch, a copy) writes the page's name between the batch's check and
// the write: before its first write, the writer puts "theirs" there as a new file.
class PlantingWriter : public PageWriter {
public:
    explicit PlantingWriter(ScannerLibrary& library) : writer_(library) {}

    TiffResult WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
                             const FileIdentity& checked) override {
        if (!planted_) {
            planted_ = true;
            // Written beside and renamed over, as another writer replaces a file: a new inode.
            EXPECT_TRUE(test::WriteFileText(fullPath + ".theirs", "theirs"));
            EXPECT_EQ(std::rename((fullPath + ".theirs").c_str(), fullPath.c_str()), 0);
        }
        return writer_.WriteTiffPage(fullPath, info, image, checked);
    }

private:
    TiffPageWriter writer_;
    bool planted_ = false;
};

bool IsPage(const std::string& path) {
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif != nullptr) {
        TIFFClose(tif);
    }
    return tif != nullptr;
}

struct TakenNameCase {
    const char* name;
    bool page001Before;    // a file the user agrees to overwrite is there at the check
    bool page002Before;    // someone's file at the next name
    std::string answers;   // after the first name's Yes (and the overwrite's Yes)
    Names written;         // the file list
    std::string nextIndex; // the index written back
    Names theirsKeptIn;    // files that still hold "theirs"
};

class TakenNameTest : public testing::TestWithParam<TakenNameCase> {};

TEST_P(TakenNameTest, ThePageNeverReplacesAFileUnasked) {
    const TakenNameCase& c = GetParam();
    test::TempDir dir;
    if (c.page001Before) {
        ASSERT_TRUE(test::WriteFileText(dir.File("page001.tif"), "checked"));
    }
    if (c.page002Before) {
        ASSERT_TRUE(test::WriteFileText(dir.File("page002.tif"), "theirs"));
    }
    test::ScriptedHost host;
    SetUpHost(host, dir.Path());
    host.SetCheck(IDC_UPDATE_INDEX, 1);
    if (c.page001Before) {
        host.Answer("y");
    }
    host.Answer(c.answers);
    test::FakeScannerLibrary library;
    library.Deliver(test::FakeScannerLibrary::Image{});
    PlantingWriter writer(library);

    EXPECT_EQ(ScanBatch(host, library, writer).Run(), ScanBatch::Outcome::ScannerClosed);

    const auto ids = host.PromptIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), BatchQuestion::Id::NameTaken), ids.end());
    EXPECT_EQ(host.FileList(), c.written);
    EXPECT_EQ(host.Text(IDC_BEGINNING_INDEX), c.nextIndex);
    for (const std::string& name : c.written) {
        EXPECT_TRUE(IsPage(dir.File(name))) << name;
    }
    for (const std::string& name : c.theirsKeptIn) {
        EXPECT_EQ(test::FileText(dir.File(name)), "theirs") << name;
    }
    EXPECT_EQ(test::FolderEntries(dir.Path()).size(), c.written.size() + c.theirsKeptIn.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenNameTest,
    testing::Values(
        TakenNameCase{"FreeNameTakenOverwriteYes", false, false, "y", {"page001.tif"}, "2", {}},
        TakenNameCase{"FreeNameTakenGoesToNextFreeName",
                      false,
                      true,
                      "n",
                      {"page003.tif"},
                      "4",
                      {"page001.tif", "page002.tif"}},
        TakenNameCase{
            "CheckedFileReplacedGoesOn", true, false, "n", {"page002.tif"}, "3", {"page001.tif"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory
