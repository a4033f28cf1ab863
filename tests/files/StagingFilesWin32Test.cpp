#include "files/StagingFiles.h"

#include "files/FileReplacement.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <io.h>
#include <windows.h>

namespace vellory::test {
namespace {

using Names = std::vector<std::string>;

// What a crashed writer leaves: a staging file no one holds open. Next to it, what is no
// staging file (a staging name that is a folder, a near-miss name) stays.
TEST(StaleStagingFilesWin32Test, RemovesLeftoversAndNothingElse) {
    TempDir dir;
    std::ofstream(dir.File(".vellory-0123456789abcdef.part")) << "half";
    std::ofstream(dir.File(".vellory-0123456789abcdef.part.txt")) << "notes";
    ASSERT_TRUE(std::filesystem::create_directory(dir.File(".vellory-fedcba9876543210.part")));

    RemoveStaleStagingFiles(dir.Path());

    EXPECT_EQ(FolderEntries(dir.Path()),
              (Names{".vellory-0123456789abcdef.part.txt", ".vellory-fedcba9876543210.part"}));
}

// A staging file in use is shared for reading only: no one else may write or delete it.
TEST(StaleStagingFilesWin32Test, AStagingFileInUseCanBeReadButNotWrittenOrDeleted) {
    TempDir dir;
    FileReplacement file(dir.File("page001.tif"), {});
    ASSERT_TRUE(file.Open());
    const Names staged = FolderEntries(dir.Path());
    ASSERT_EQ(staged.size(), 1u);
    const std::string staging = dir.File(staged[0]);

    const HANDLE reader = ::CreateFileA(staging.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    ::CloseHandle(reader);
    const HANDLE writer = ::CreateFileA(staging.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(::DeleteFileA(staging.c_str()));

    EXPECT_EQ(file.Commit(), FileReplacement::CommitStatus::Done);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

// What the console control handler calls: a staging file goes as its handle closes, so the
// commit a program that goes on would make finds nothing to rename; a file being written in
// place is emptied at once. The reader keeps the page in place (it shares no deletion).
TEST(OwnStagingFilesWin32Test, StagingFilesGoAndInPlaceFilesAreLeftEmpty) {
    TempDir dir;
    std::ofstream(dir.File("existing.tif")) << "old page";
    FileReplacement staged(dir.File("staged.tif"), {});
    FileReplacement existing(dir.File("existing.tif"), {.inPlace = true});
    ASSERT_TRUE(staged.Open());
    ASSERT_EQ(::_write(staged.Fd(), "half", 4), 4);
    {
        const HANDLE viewer = ::CreateFileA(dir.File("existing.tif").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(existing.Open());
        ASSERT_EQ(::_write(existing.Fd(), "page", 4), 4);
        ASSERT_EQ(existing.Commit(), FileReplacement::CommitStatus::RenameRefused);
        ASSERT_TRUE(existing.WriteInPlace());
        ::CloseHandle(viewer);
    }
    ASSERT_EQ(::_write(existing.Fd(), "half", 4), 4);

    RemoveOwnStagingFiles();

    EXPECT_EQ(std::filesystem::file_size(dir.File("existing.tif")), 0u);
    EXPECT_EQ(staged.Commit(), FileReplacement::CommitStatus::Failed);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"existing.tif"});
}

} // namespace
} // namespace vellory::test
