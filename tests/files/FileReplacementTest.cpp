/*
 * Saves files through ReplaceFileContents and the stepwise FileReplacement, then checks text,
 * mode, inode and owner from outside. A save goes either into a staging file that is renamed over
 * the name or, where allowed, into the existing file itself. Cases that need a size limit, a
 * failing system call or another user run in a child process, whose report string the parent
 * compares. Every test also lists the folder, so a staging file left behind fails it.
 */
#include "files/FileReplacement.h"

#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// stat follows links, so a link gives its target's mode. The mask drops the file type bits and
// keeps the sticky and set-ID bits along with the permissions.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A rename puts another inode under the name, while a write in place keeps the old one, so
// comparing before and after tells the two apart.
ino_t InodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

mode_t CurrentUmask() {
    // The umask can only be read by setting it, so it is 0 for a moment. It belongs to the whole
    // process: a file another thread made in between would escape it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(FileReplacementTest, NewFileHasTheModeAskedForLessTheUmask) {
    TempDir dir;
    ASSERT_TRUE(ReplaceFileContents(dir.File("private"), "one\n", 0600));
    ASSERT_TRUE(ReplaceFileContents(dir.File("shared"), "two\n", 0666));
    EXPECT_EQ(FileText(dir.File("private")), "one\n");
    EXPECT_EQ(ModeOf(dir.File("private")), 0600u);
    // Worked out from the umask of whoever runs the tests: with 022, 0666 becomes 0644.
    EXPECT_EQ(ModeOf(dir.File("shared")), 0666u & ~CurrentUmask());
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"private", "shared"}));
}

TEST(FileReplacementTest, ReplacedFileKeepsItsModeAndALinkStaysALink) {
    TempDir dir;
    std::ofstream(dir.File("target")) << "old";
    // 0604 differs from the 0600 passed to the save below, so finding it afterwards shows that the
    // mode came from the old file.
    ASSERT_EQ(::chmod(dir.File("target").c_str(), 0604), 0);
    // The link's text is relative and resolves against the link's own folder, not the working
    // directory.
    ASSERT_EQ(::symlink("target", dir.File("link").c_str()), 0);

    ASSERT_TRUE(ReplaceFileContents(dir.File("link"), "new", 0600));

    EXPECT_TRUE(fs::is_symlink(dir.File("link")));
    EXPECT_EQ(FileText(dir.File("target")), "new");
    EXPECT_EQ(ModeOf(dir.File("target")), 0604u);
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"link", "target"}));
}

TEST(FileReplacementTest, AnythingButARegularFileIsNeverReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    // "folder/" has nothing after its last slash, and "missing/file" has no folder to be staged
    // in. The fifo has no reader, so a blocking open for writing would hang the test.
    for (const char* name : {"fifo", "folder", "folder/", "missing/file"}) {
        EXPECT_FALSE(ReplaceFileContents(dir.File(name), "new", 0600)) << name;
    }
    EXPECT_TRUE(fs::is_fifo(dir.File("fifo")));
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"fifo", "folder"}));
    EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

// A link into a folder that is not there leads nowhere a file can be made, in place or not.
TEST(FileReplacementTest, LinkIntoAMissingFolderCannotBeOpened) {
    TempDir dir;
    const std::string link = dir.File("link");
    ASSERT_EQ(::symlink("missing/file", link.c_str()), 0);

    for (const bool inPlace : {false, true}) {
        // An empty optional expects nothing of the name; a default FileIdentity expects it to be
        // free. With both values of inPlace that makes four refusals.
        for (const std::optional<FileIdentity>& expected :
             {std::optional<FileIdentity>(), std::optional(FileIdentity{})}) {
            FileReplacement file(link, {.inPlace = inPlace, .expected = expected});
            EXPECT_FALSE(file.Open())
                << (inPlace ? "in place" : "staged") << (expected ? ", name expected free" : "");
        }
    }

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"link"});
}

TEST(FileReplacementTest, FailedWriteKeepsTheOldFileAndLeavesNoStagingFile) {
    TempDir dir;
    const std::string path = dir.File("file");
    std::ofstream(path) << "old";
    const ChildEnd end = InChild([&] {
        // By default SIGXFSZ kills the process. Ignored, it lets the write past the limit fail
        // with EFBIG, which the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 100 bytes is far below the 1000 to be written, so the save fails partway.
        // It lasts as long as the process, hence the child.
        const rlimit full{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &full);
        return std::string(ReplaceFileContents(path, std::string(1000, 'x'), 0600) ? "replaced"
                                                                                   : "failed");
    });
    EXPECT_EQ(end.report, "failed");
    EXPECT_EQ(FileText(path), "old");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"file"});
}

// Where the file system has no lock service, staging files go unlocked and the write succeeds.
TEST(FileReplacementTest, MissingLockServiceDoesNotStopTheWrite) {
    TempDir dir;
    const std::string path = dir.File("file");
    const ChildEnd end = InChild([&] {
        // A seccomp filter cannot be taken off again, so it is set in the child. If it cannot be
        // set, the report differs and the test fails instead of passing without having tried
        // anything.
        if (!FailSystemCalls({SYS_flock}, ENOLCK)) {
            return std::string("no seccomp filter");
        }
        return std::string(ReplaceFileContents(path, "new", 0600) ? "replaced" : "failed");
    });
    EXPECT_EQ(end.report, "replaced");
    EXPECT_EQ(FileText(path), "new");
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"file"});
}

// The parent stays root to prepare and inspect the files; only the child gives up its rights.
// Without root the cases are skipped, as GTEST_SKIP returns before the chmod.
class FileReplacementAsUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CanBecomeUser()) {
            GTEST_SKIP() << "needs root to run the cases as an ordinary user";
        }
        // Lets the ordinary user enter the folder; otherwise a refusal could come from the folder
        // and say nothing about the file.
        ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    }
    TempDir dir_;
};

// A rename would replace a file the user may not write (the folder is the user's); a save must
// not.
TEST_F(FileReplacementAsUserTest, FileTheUserMayNotWriteIsNeverReplaced) {
    GiveToUser(dir_.Path());
    const std::string path = dir_.File("file");
    std::ofstream(path) << "root's";
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    const ChildEnd end = InChild([&] {
        if (!BecomeUser()) {
            return std::string("cannot become the user");
        }
        FileReplacement inPlace(path, {.inPlace = true});
        return std::string(ReplaceFileContents(path, "new", 0600) ? "replaced" : "refused") +
               (inPlace.Open() ? " opened" : " refused");
    });

    // The first word answers for the plain save, the second for the in-place one: allowing
    // in-place writes must not get past the file's own mode.
    EXPECT_EQ(end.report, "refused refused");
    EXPECT_EQ(FileText(path), "root's");
    EXPECT_EQ(FolderEntries(dir_.Path()), Names{"file"});
}

// Someone else's file in a folder with the sticky bit: writable, but no rename may replace it.
// Without in-place writes it is refused before anything is written; with them it is written in
// place.
TEST_F(FileReplacementAsUserTest, OthersFileInAStickyFolderIsRefusedOrWrittenInPlace) {
    // With the sticky bit, only the owner of the file, the owner of the folder or root may rename
    // over a name. Here both owners are root, so the user may not.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 01777), 0);
    const std::string path = dir_.File("file");
    std::ofstream(path) << "root's";
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const ChildEnd end = InChild([&] {
        if (!BecomeUser()) {
            return std::string("cannot become the user");
        }
        std::string report = ReplaceFileContents(path, "staged", 0600) ? "replaced" : "refused";
        FileReplacement file(path, {.inPlace = true});
        // Open picks the in-place way by itself here, with no refused commit first. The chain
        // keeps the required order: the descriptor is used only after Open succeeded, and Commit
        // comes last.
        const bool written = file.Open() && file.InPlace() && ::write(file.Fd(), "new", 3) == 3 &&
                             file.Commit() == FileReplacement::CommitStatus::Done;
        return report + (written ? " in place" : " not written");
    });

    EXPECT_EQ(end.report, "refused in place");
    EXPECT_EQ(FileText(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // A file the user had created would carry the user's ID, so owner 0 shows that the old file
    // itself was written.
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(FolderEntries(dir_.Path()), Names{"file"});
}

// A sticky folder refuses the rename only for someone else's file: the user's own file there is
// still replaced whole, even where in-place writes are allowed.
TEST_F(FileReplacementAsUserTest, OwnFileInAStickyFolderIsStillReplacedWhole) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 01777), 0);
    const std::string path = dir_.File("file");
    std::ofstream(path) << "the user's";
    ASSERT_EQ(::chown(path.c_str(), kUserId, kUserGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t inode = InodeOf(path);

    const ChildEnd end = InChild([&] {
        if (!BecomeUser()) {
            return std::string("cannot become the user");
        }
        FileReplacement file(path, {.inPlace = true});
        // The same options as in the case above, but the user owns this file, so Open must stage
        // it even though inPlace is allowed.
        const bool written = file.Open() && file.Write("new") &&
                             file.Commit() == FileReplacement::CommitStatus::Done;
        return std::string(written ? "written" : "not written") +
               (file.InPlace() ? " in place" : " staged");
    });

    EXPECT_EQ(end.report, "written staged");
    EXPECT_EQ(FileText(path), "new");
    // The staging file is made while the old file still exists, so the two cannot share an inode
    // number and a rename is sure to show.
    EXPECT_NE(InodeOf(path), inode) << "written in place";
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kUserId);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(dir_.Path()), Names{"file"});
}

// A file the user may write but does not own, in a shared folder. The replacement cannot be given
// back to its owner, but keeps its group and mode, so that the other members keep their access.
TEST_F(FileReplacementAsUserTest, OthersFileKeepsItsGroupAndModeWhenReplaced) {
    const std::string folder = dir_.File("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, UsersGroup()), 0);
    // Set by chmod because the umask would cut the mode given to mkdir. The group needs write
    // access to the folder, as staging and renaming change its entries.
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    const std::string path = folder + "/file";
    std::ofstream(path) << "root's";
    ASSERT_EQ(::chown(path.c_str(), 0, UsersGroup()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);

    const ChildEnd end = InChild([&] {
        // The user reaches the file only through this group: mode 0660 gives others nothing.
        if (!BecomeUser({UsersGroup()})) {
            return std::string("cannot become the user");
        }
        return std::string(ReplaceFileContents(path, "new", 0600) ? "replaced" : "refused");
    });

    EXPECT_EQ(end.report, "replaced");
    EXPECT_EQ(FileText(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // On Linux a new file takes its creator's group unless the folder has the set-group-ID bit,
    // which this one lacks. The old group must therefore be put back on purpose.
    EXPECT_EQ(status.st_gid, UsersGroup()) << "the group was lost";
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(FolderEntries(folder), Names{"file"});
}

} // namespace
} // namespace vellory::test
