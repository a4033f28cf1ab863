#include "files/StagingFiles.h"

#include "files/FileReplacement.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#ifndef _WIN32
#include "tests/support/Child.h"
#include <atomic>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#endif

namespace vellory::test {
namespace {

using Names = std::vector<std::string>;

TEST(StagingNameTest, NewNamesAreStagingNamesAndDiffer) {
    const std::string a = NewStagingName();
    const std::string b = NewStagingName();
    EXPECT_TRUE(IsStagingName(a)) << a;
    EXPECT_TRUE(IsStagingName(b)) << b;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".vellory-", 0), 0u);
}

TEST(StagingNameTest, NothingElseIsAStagingName) {
    for (const char* name :
         {"", ".vellory-.part", ".vellory-0123456789abcdef", "vellory-0123456789abcdef.part",
          ".vellory-0123456789abcdef.part~", ".vellory-0123456789abcdeF.part",
          ".vellory-0123456789abcdef0.part", "page001.tif", "Vellory.conf.AbC123"}) {
        EXPECT_FALSE(IsStagingName(name)) << name;
    }
}

// The file being written is locked by its writer: a cleanup in the same folder (another batch)
// leaves it alone, and the write completes.
TEST(StaleStagingFilesTest, AFileBeingWrittenIsNotStale) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    FileReplacement file(path, {});
    ASSERT_TRUE(file.Open());
    ASSERT_EQ(::write(file.Fd(), "page", 4), 4);
    const Names staged = FolderEntries(dir.Path());
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_TRUE(IsStagingName(staged[0]));

    RemoveStaleStagingFiles(dir.Path());

    EXPECT_EQ(FolderEntries(dir.Path()), staged);
    EXPECT_EQ(file.Commit(), FileReplacement::CommitStatus::Done);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

TEST(StaleStagingFilesTest, AMissingOrUnreadableFolderIsPassedOver) {
    TempDir dir;
    RemoveStaleStagingFiles(dir.File("missing"));
    std::ofstream(dir.File("file")) << "x";
    RemoveStaleStagingFiles(dir.File("file"));
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"file"});
}

// Child processes, seccomp and signals: POSIX only. The Windows counterparts are in
// StagingFilesWin32Test.cpp.
#ifndef _WIN32
// What a signal handler calls: a staging file goes; a file being written in place is left empty
// rather than half written, or goes where this write created it. (In place here because the
// child's renames are refused.) The folder is looked at before the replacements' destructors,
// which would clean up as well, could run.
TEST(OwnStagingFilesTest, StagingFilesGoAndInPlaceFilesAreLeftEmpty) {
    TempDir dir;
    std::ofstream(dir.File("existing.tif")) << "old page";

    const ChildEnd end = InChild([&] {
        if (!FailSystemCalls({SYS_renameat, SYS_renameat2}, EXDEV)) {
            return std::string("no seccomp filter");
        }
        FileReplacement staged(dir.File("staged.tif"), {});
        FileReplacement created(dir.File("created.tif"), {.inPlace = true});
        FileReplacement existing(dir.File("existing.tif"), {.inPlace = true});
        std::string report;
        report += staged.Open() && ::write(staged.Fd(), "half", 4) == 4 ? "staged" : "-";
        for (FileReplacement* file : {&created, &existing}) {
            const bool inPlace = file->Open() && ::write(file->Fd(), "page", 4) == 4 &&
                                 file->Commit() == FileReplacement::CommitStatus::RenameRefused &&
                                 file->WriteInPlace() && file->InPlace() &&
                                 ::write(file->Fd(), "half", 4) == 4;
            report += inPlace ? " in-place" : " -";
        }
        report += " " + std::to_string(FolderEntries(dir.Path()).size()) + " files;";
        RemoveOwnStagingFiles();
        for (const std::string& name : FolderEntries(dir.Path())) {
            report += " " + name + " " +
                      std::to_string(std::filesystem::file_size(dir.File(name))) + " bytes";
        }
        return report;
    });

    EXPECT_EQ(end.report, "staged in-place in-place 3 files; existing.tif 0 bytes");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"existing.tif"});
}

// vellory-scan cleans up on its signal thread, beside the writer. A writer that is done with an
// in-place file closes its descriptor, whose number the next open takes at once; a cleanup that
// saw the slot live just before must not truncate that other file through the number.
TEST(OwnStagingFilesTest, CleanupOnAnotherThreadNeverReachesADescriptorClosedSince) {
    TempDir dir;
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::atomic<bool> stop{false};
    std::thread cleanup([&] {
        while (!stop.load()) {
            RemoveOwnStagingFiles();
        }
    });
    int truncated = 0;
    for (int round = 0; round < 20000 && truncated == 0; ++round) {
        const int fd = ::open(dir.File("in-place.tif").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const int slot =
            detail::RegisterStagingFile(folder, "in-place.tif", fd, detail::OnSignal::Truncate);
        detail::UnregisterStagingFile(slot);
        ::close(fd);
        const int other = ::open(dir.File("other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct stat status {};
        if (::pwrite(other, "data", 4, 0) != 4 || (::sched_yield(), ::fstat(other, &status)) != 0 ||
            status.st_size != 4) {
            ++truncated;
        }
        ::close(other);
    }
    stop.store(true);
    cleanup.join();
    ::close(folder);
    EXPECT_EQ(truncated, 0);
}

TEST(RemoveStagingFilesOnSignalsTest, LeavesHandledAndIgnoredSignalsAloneAndRestoresTheDefault) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, [](int) {});
        const auto handler = [](int signal) {
            struct sigaction action {};
            ::sigaction(signal, nullptr, &action);
            return action.sa_handler;
        };
        const auto hupBefore = handler(SIGHUP);
        const auto intBefore = handler(SIGINT);
        bool ok = true;
        {
            const RemoveStagingFilesOnSignals guard;
            ok = ok && handler(SIGTERM) != SIG_DFL && handler(SIGHUP) == hupBefore &&
                 handler(SIGINT) == intBefore;
        }
        ok = ok && handler(SIGTERM) == SIG_DFL && handler(SIGHUP) == hupBefore &&
             handler(SIGINT) == intBefore;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

} // namespace
} // namespace vellory::test
