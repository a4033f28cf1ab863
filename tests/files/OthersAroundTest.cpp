// The file layer with others around: another writer taking a name between its check and the
// write, and links that another user puts in a shared folder.
#include "files/FileReplacement.h"
#include "files/Paths.h"

#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellory::test {
namespace {

using Names = std::vector<std::string>;

FileIdentity IdentityAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino)};
}

// What another program does to the name while the page is written.
enum class Meanwhile { Nothing, CreatesTheFile, ReplacesTheFile, RemovesTheFile };

struct ExpectedCase {
    const char* name;
    bool fileAtCheck;      // "checked" is at the name when it is checked
    Meanwhile meanwhile;   // ... and this happens between Open and Commit
    bool beforeOpen;       // ... or before Open
    bool written;          // the new content reaches the name
    std::string leftThere; // otherwise: what the name holds
};

class ExpectedFileTest : public testing::TestWithParam<ExpectedCase> {};

TEST_P(ExpectedFileTest, ReplacesOnlyWhatWasCheckedAndClaimsAFreeNameWithoutReplacing) {
    const ExpectedCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("page.tif");
    if (c.fileAtCheck) {
        ASSERT_TRUE(WriteFileText(path, "checked"));
    }
    const FileIdentity checked = IdentityAt(path);
    const auto otherProgram = [&] {
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::CreatesTheFile:
            EXPECT_TRUE(WriteFileText(path, "theirs"));
            break;
        case Meanwhile::ReplacesTheFile:
            EXPECT_TRUE(WriteFileText(path + ".new", "theirs"));
            EXPECT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
            break;
        case Meanwhile::RemovesTheFile:
            EXPECT_EQ(::unlink(path.c_str()), 0);
            break;
        }
    };

    bool written = false;
    {
        FileReplacement file(path, {.expected = checked});
        if (c.beforeOpen) {
            otherProgram();
        }
        written = file.Open() && file.Write("ours");
        if (!c.beforeOpen) {
            otherProgram();
        }
        if (written) {
            const FileReplacement::Result result = file.Commit();
            written = result == FileReplacement::Result::Done;
            EXPECT_EQ(result == FileReplacement::Result::NameTaken, !c.written);
        }
        EXPECT_EQ(file.NameTaken(), !c.written);
    }

    EXPECT_EQ(written, c.written);
    EXPECT_EQ(FileText(path), c.written ? "ours" : c.leftThere);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page.tif"}) << "no staging file left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedFileTest,
    testing::Values(ExpectedCase{"FreeNameClaimed", false, Meanwhile::Nothing, false, true, ""},
                    ExpectedCase{"FreeNameTakenWhileWriting", false, Meanwhile::CreatesTheFile,
                                 false, false, "theirs"},
                    ExpectedCase{"FreeNameTakenBeforeOpen", false, Meanwhile::CreatesTheFile, true,
                                 false, "theirs"},
                    ExpectedCase{"CheckedFileReplaced", true, Meanwhile::Nothing, false, true, ""},
                    ExpectedCase{"CheckedFileSwappedWhileWriting", true, Meanwhile::ReplacesTheFile,
                                 false, false, "theirs"},
                    ExpectedCase{"CheckedFileSwappedBeforeOpen", true, Meanwhile::ReplacesTheFile,
                                 true, false, "theirs"},
                    ExpectedCase{"CheckedFileGoneTheNameIsClaimed", true, Meanwhile::RemovesTheFile,
                                 false, true, ""},
                    ExpectedCase{"CheckedFileGoneBeforeOpen", true, Meanwhile::RemovesTheFile, true,
                                 true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the file system has no RENAME_NOREPLACE, the name is claimed by a hard link, which
// fails on a taken name just the same.
TEST(ExpectedFileTest, WithoutRenameNoReplaceALinkClaimsTheName) {
    TempDir dir;
    const std::string free = dir.File("free.tif");
    const std::string taken = dir.File("taken.tif");
    const ChildEnd end = InChild([&] {
        if (!FailSystemCalls({SYS_renameat2}, EINVAL)) {
            return std::string("no seccomp filter");
        }
        std::string report;
        for (const std::string& path : {free, taken}) {
            FileReplacement file(path, {.expected = FileIdentity{}});
            const bool opened = file.Open() && file.Write("ours");
            if (path == taken) {
                WriteFileText(taken, "theirs");
            }
            const FileReplacement::Result result =
                opened ? file.Commit() : FileReplacement::Result::Failed;
            report += result == FileReplacement::Result::Done        ? "done "
                      : result == FileReplacement::Result::NameTaken ? "taken "
                                                                     : "failed ";
        }
        return report;
    });
    EXPECT_EQ(end.report, "done taken ");
    EXPECT_EQ(FileText(free), "ours");
    EXPECT_EQ(FileText(taken), "theirs");
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"free.tif", "taken.tif"}));
}

// In a folder with the sticky bit that anyone may write, only the follower's own links and
// root's are followed: not even the folder's owner's, who made the folder to share it (the
// kernel's fs.protected_symlinks would follow those). This process is root: the folder and the
// links are given to other users.
struct LinkCase {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner; // 0: root, the follower
    bool followed;
};

constexpr uid_t kFolderOwner = kUserId;
constexpr uid_t kStranger = kUserId + 1;

class SharedFolderLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(SharedFolderLinkTest, FollowsOnlyTheUsersAndTheFolderOwnersLinks) {
    const LinkCase& c = GetParam();
    TempDir home;
    TempDir shared;
    const std::string target = home.File("notes.txt");
    ASSERT_TRUE(WriteFileText(target, "the victim's notes"));
    ASSERT_EQ(::chown(shared.Path().c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(::chmod(shared.Path().c_str(), c.folderMode), 0);
    const std::string link = shared.File("p1.tif");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    errno = 0;
    const std::optional<std::string> followed = FollowLinks(link);
    EXPECT_EQ(followed.has_value(), c.followed);
    if (c.followed) {
        EXPECT_EQ(followed.value_or(""), target);
    } else {
        EXPECT_EQ(errno, EACCES);
    }
    const bool replaced = ReplaceFileContents(link, "a page", 0666);
    EXPECT_EQ(replaced, c.followed);
    EXPECT_EQ(FileText(target), c.followed ? "a page" : "the victim's notes");
    EXPECT_EQ(FolderEntries(shared.Path()), Names{"p1.tif"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFolderLinkTest,
    testing::Values(LinkCase{"StrangersLinkInSharedFolder", 01777, kStranger, false},
                    LinkCase{"OwnLinkInSharedFolder", 01777, 0, true},
                    LinkCase{"FolderOwnersLinkInSharedFolder", 01777, kFolderOwner, false},
                    LinkCase{"StrangersLinkWithoutStickyBit", 0777, kStranger, true},
                    LinkCase{"StrangersLinkInStickyFolderOthersCannotWrite", 01775, kStranger,
                             true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory::test
