// The batch with the real page writer, where what it leaves on disk matters: a page write ended
// by a signal, and staging files that earlier runs left behind.
#include "scan/ScanBatch.h"

#include "scan/ControlIds.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/StalledBatch.h"
#include "tests/support/TempDir.h"
#include "tiff/TiffPageWriter.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vellory
