// The batch with the real page writer, where what it leaves on disk matters: a page write ended
// by a signal, staging files that earlier runs left behind, a name that another program
// writes while the page is scanned, and folders and disks that refuse the pages, with what the
// user is told.
#include "scan/ScanBatch.h"

#include "files/FileReplacement.h"
#include "scan/ControlIds.h"
#include "tests/support/Child.h"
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
#include <sys/mount.h>
#include <sys/resource.h>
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

    WriteStatus WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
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

// What the user is told along a batch: every question with the status line under it and its
// reason, the pages not saved, and the index left in the field.
class WatchingHost : public test::ScriptedHost {
public:
    int ShowMessageBox(const BatchQuestion& question) override {
        told_ += "? " + question.caption + " | " + Text(IDC_STATUS) +
                 (question.reason.empty() ? "" : " | " + question.reason) +
                 (question.noLaterIndex ? " | no later index" : "") + "\n";
        return ScriptedHost::ShowMessageBox(question);
    }
    void PageNotSaved(const std::string& reason) override {
        told_ += "not saved: " + reason + "\n";
        ScriptedHost::PageNotSaved(reason);
    }
    std::string Told() const {
        return told_ + "index " + Text(IDC_BEGINNING_INDEX) + ", " + Text(IDC_STATUS) + "\n";
    }

private:
    std::string told_;
};

enum class Place { Here, ReadOnlyMount, FullDisk };

struct RefusalCase {
    const char* name;
    Place place;
    bool asUser;       // the batch runs as an ordinary user, in a folder that is root's
    rlim_t sizeLimit;  // RLIMIT_FSIZE in bytes, 0 for none
    const char* below; // the output folder below the place
    const char* answers;
    test::FakeScannerLibrary::Image image;
    std::string told; // "@" stands for the output folder
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, TellsTheSystemsReasonAndWhereTheBatchEnds) {
    const RefusalCase& c = GetParam();
    if (c.asUser && !test::CanBecomeUser()) {
        GTEST_SKIP() << "needs root to become an ordinary user";
    }
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    std::string place = dir.File("place");
    ASSERT_EQ(::mkdir(place.c_str(), 0755), 0);
    if (c.place != Place::Here &&
        ::mount("vellory-test", place.c_str(), "tmpfs",
                c.place == Place::ReadOnlyMount ? MS_RDONLY : 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string folder = place + c.below;

    const test::ChildEnd end = test::InChild([&] {
        if (c.asUser && !test::BecomeUser()) {
            return std::string("(cannot become the user)");
        }
        if (c.sizeLimit != 0) {
            FailWritesPastFileSizeLimit();
            const rlimit limit{c.sizeLimit, c.sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        WatchingHost host;
        host.SetField(IDC_OUTPUT_DIRECTORY, folder);
        host.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
        host.SetField(IDC_BEGINNING_INDEX, "1");
        host.SetCheck(IDC_UPDATE_INDEX, 1);
        host.Answer(c.answers);
        test::FakeScannerLibrary library;
        library.Deliver(c.image);
        library.Deliver(c.image);
        TiffPageWriter writer(library);
        ScanBatch(host, library, writer).Run();
        return host.Told();
    });
    const std::vector<std::string> left =
        c.place == Place::ReadOnlyMount ? Names{} : test::FolderEntries(place);
    if (c.place != Place::Here) {
        ::umount2(place.c_str(), MNT_DETACH);
    }

    std::string told = c.told;
    for (std::size_t at = told.find('@'); at != std::string::npos; at = told.find('@')) {
        told.replace(at, 1, folder);
    }
    EXPECT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.report, told);
    EXPECT_EQ(left, Names{}) << "nothing is left in the place, staged or not";
}

const test::FakeScannerLibrary::Image kSmallPage{300, 300, 10, 10, 8, 10};
// 270 000 bytes of rows: more than the small disk and the size limit hold.
const test::FakeScannerLibrary::Image kLargePage{300, 300, 300, 300, 24, 900};

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(
        // No name in a read-only folder can be written: one question, Yes or No, and the batch
        // ends with the index where it was, nothing scanned.
        RefusalCase{"ReadOnlyMount", Place::ReadOnlyMount, false, 0, "", "yy", kSmallPage,
                    "? First Filename | Status: idling...\n"
                    "? Increment Index? | Status: cannot write \"page001.tif\": Read-only file "
                    "system | Read-only file system | no later index\n"
                    "index 1, Status: idling...\n"},
        RefusalCase{"FolderTheUserMayNotWrite", Place::Here, true, 0, "", "yy", kSmallPage,
                    "? First Filename | Status: idling...\n"
                    "? Increment Index? | Status: cannot write \"page001.tif\": Permission "
                    "denied | Permission denied | no later index\n"
                    "index 1, Status: idling...\n"},
        RefusalCase{"MissingFolderThatCannotBeCreated", Place::Here, true, 0, "/new/sub", "yy",
                    kSmallPage,
                    "? First Filename | Status: idling...\n"
                    "? Create Folder? | Status: idling...\n"
                    "? Folder Not Created | Status: cannot create the folder \"@\": Permission "
                    "denied | Permission denied\n"
                    "index 1, Status: idling...\n"},
        // The page was scanned and is not saved: the front end is told why before the question.
        RefusalCase{"FullDisk", Place::FullDisk, false, 0, "", "yn", kLargePage,
                    "? First Filename | Status: idling...\n"
                    "not saved: No space left on device\n"
                    "? Output Failure | Status: cannot write \"page001.tif\": No space left on "
                    "device | No space left on device\n"
                    "index 1, Status: idling...\n"},
        RefusalCase{"FileSizeLimit", Place::Here, false, 64 * 1024, "", "yn", kLargePage,
                    "? First Filename | Status: idling...\n"
                    "not saved: File too large\n"
                    "? Output Failure | Status: cannot write \"page001.tif\": File too large | "
                    "File too large\n"
                    "index 1, Status: idling...\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory
