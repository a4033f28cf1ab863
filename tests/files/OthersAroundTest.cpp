// The file layer with others around on POSIX: a file system without RENAME_NOREPLACE, and links
// that another user puts in a shared folder.
#include "files/FileReplacement.h"
#include "files/Paths.h"

#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellory::test {
namespace {

using Names = std::vector<std::string>;

// Where the file system has no RENAME_NOREPLACE, the name is claimed by a hard link, which
// fails on a taken name just the same.
TEST(NoReplaceFallbackTest, WithoutRenameNoReplaceALinkClaimsTheName) {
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
            const FileReplacement::CommitStatus result =
                opened ? file.Commit() : FileReplacement::CommitStatus::Failed;
            report += result == FileReplacement::CommitStatus::Done        ? "done "
                      : result == FileReplacement::CommitStatus::NameTaken ? "taken "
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
