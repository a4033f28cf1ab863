/*
 * Runs the same kind of saves on Windows, where attributes and the share modes of open handles
 * decide what may be replaced. OtherHandle plays a second program that keeps the file open while a
 * save is tried. A save is staged first; if the rename is refused, the caller can switch to
 * writing in place and must then write the content again. Every test lists the folder to catch
 * leftover staging files.
 */
#include "files/FileReplacement.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <io.h>
#include <sstream>
#include <windows.h>

namespace vellory::test {
namespace {

using Names = std::vector<std::string>;

// On failure the call returns INVALID_FILE_ATTRIBUTES, which has every bit set, so test a single
// bit only on a path known to exist.
DWORD Attributes(const std::string& path) {
    return ::GetFileAttributesA(path.c_str());
}

// Another program's handle on a file, as a viewer or an editor holds it.
class OtherHandle {
public:
    // OPEN_EXISTING never creates the file, so a wrong path shows up as a handle that is not open.
    // The share argument says what others may do while this handle lives.
    OtherHandle(const std::string& path, DWORD access, DWORD share)
        : handle_(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherHandle() {
        if (Open()) {
            ::CloseHandle(handle_);
        }
    }
    // A copy would close the same handle a second time.
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(FileReplacementWin32Test, NewAndReplacedFilesAreWholeWithNothingBeside) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    ASSERT_TRUE(ReplaceFileContents(path, "first", 0600));
    // The first save creates the file and this one replaces it; 100000 bytes instead of 5 show
    // that the longer content arrives whole.
    ASSERT_TRUE(ReplaceFileContents(path, std::string(100000, 'x'), 0600));
    EXPECT_EQ(FileText(path), std::string(100000, 'x'));
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

TEST(FileReplacementWin32Test, ReplacedFileKeepsItsHiddenAttribute) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    std::ofstream(path) << "old";
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));

    ASSERT_TRUE(ReplaceFileContents(path, "new", 0600));

    EXPECT_EQ(FileText(path), "new");
    // A newly made file is not hidden by itself, so the attribute has to be carried over from the
    // old one.
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"settings.ini"});
}

// A rename would replace a read-only file (MoveFileExW does not ask); a save must not.
TEST(FileReplacementWin32Test, ReadOnlyFileIsNeverReplacedNorWrittenInPlace) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    std::ofstream(path) << "kept";
    // DeleteFile refuses a read-only file, so the test sets the attributes back to normal at its
    // end.
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_FALSE(ReplaceFileContents(path, "new", 0600));
    FileReplacement inPlace(path, {.inPlace = true});
    EXPECT_FALSE(inPlace.Open());

    EXPECT_EQ(FileText(path), "kept");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program that holds the file for writing, or without sharing it for writing, keeps it:
// neither a rename nor an in-place write reaches it.
TEST(FileReplacementWin32Test, FileHeldWithoutSharingWriteIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    std::ofstream(path) << "held";
    // The first holder shares no writing, which alone blocks an in-place open. The second does
    // share it, so there the refusal has to come from the replacing side.
    for (const auto& [access, share] :
         {std::pair<DWORD, DWORD>{GENERIC_READ, FILE_SHARE_READ},
          std::pair<DWORD, DWORD>{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        // Closed at the end of each round, so the second holder does not run into the first one's
        // share mode.
        const OtherHandle other(path, access, share);
        ASSERT_TRUE(other.Open());
        EXPECT_FALSE(ReplaceFileContents(path, "new", 0600));
        FileReplacement inPlace(path, {.inPlace = true});
        EXPECT_FALSE(inPlace.Open());
    }
    EXPECT_EQ(FileText(path), "held");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

// A viewer that shares writing but not deletion: the rename is refused only when it is tried,
// and the page is then written in place.
TEST(FileReplacementWin32Test, RenameRefusedByAReaderIsWrittenInPlace) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    std::ofstream(path) << "yesterday's page";
    const OtherHandle viewer(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(viewer.Open());

    FileReplacement file(path, {.inPlace = true});
    ASSERT_TRUE(file.Open());
    // The viewer does not show at this point: Open has staged the file, and the next write goes to
    // the staging file.
    EXPECT_FALSE(file.InPlace());
    ASSERT_EQ(::_write(file.Fd(), "staged", 6), 6);
    ASSERT_EQ(file.Commit(), FileReplacement::CommitStatus::RenameRefused);
    // Valid after RenameRefused. What was staged is not carried over, so the content is written
    // again through a freshly fetched Fd. The result is "new", with neither "staged" nor a rest of
    // the 16 old characters.
    ASSERT_TRUE(file.WriteInPlace());
    EXPECT_TRUE(file.InPlace());
    ASSERT_EQ(::_write(file.Fd(), "new", 3), 3);
    ASSERT_EQ(file.Commit(), FileReplacement::CommitStatus::Done);

    EXPECT_EQ(FileText(path), "new");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

TEST(FileReplacementWin32Test, AnythingButAFileIsNeverReplaced) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
    // The trailing backslash leaves an empty name, the missing folder has no place for a staging
    // file, and NUL names a device, which would swallow the data.
    for (const std::string& path : {dir.File("folder"), dir.File("folder") + "\\",
                                    dir.File("missing\\page.tif"), dir.File("NUL")}) {
        EXPECT_FALSE(ReplaceFileContents(path, "new", 0600)) << path;
    }
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"folder"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

TEST(FileReplacementWin32Test, AbandonedReplacementLeavesTheOldFileAndNoStagingFile) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    std::ofstream(path) << "old";
    {
        // The inner scope ends without a Commit, so the destructor has to drop the four staged
        // bytes before the folder is checked.
        FileReplacement file(path, {});
        ASSERT_TRUE(file.Open());
        ASSERT_EQ(::_write(file.Fd(), "half", 4), 4);
    }
    EXPECT_EQ(FileText(path), "old");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

} // namespace
} // namespace vellory::test
