// Pages replaced in the places real users have: shared folders, files of others, file systems
// that refuse a rename. The permission cases run as an ordinary user in a child process (the
// tests run as root, who may do anything), with the folders made for that user.
#include "scan/TargetFile.h"
#include "tiff/TiffPageWriter.h"

#include "tests/support/Child.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/TiffReadBack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vellory::test {
namespace {

using Image = FakeScannerLibrary::Image;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

const Image kPage{300, 300, 40, 30, 24, 120};
const std::string kYesterday = "the page scanned yesterday";

// Writes kPage to `path` with a scanner library of its own; gives the result's number and the
// rows read, e.g. "0 rows 30".
std::string WritePage(const std::string& path) {
    FakeScannerLibrary fake;
    fake.Deliver(kPage);
    const ImageHandle handle = fake.AcquireImage(nullptr);
    TiffPageWriter writer(fake);
    const WriteStatus result = writer.WriteTiffPage(
        path, kPage.Info(), handle, TargetFile::Exists(path).value_or(FileIdentity{}));
    return std::to_string(result) + " rows " + std::to_string(fake.RowsRead().size());
}

// The bytes a page written as root, in a plain folder, has: what every replacement must hold.
Bytes ReferencePage() {
    TempDir dir;
    const std::string path = dir.File("reference.tif");
    EXPECT_EQ(WritePage(path), "0 rows 30");
    return FileBytes(path);
}

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

class TiffPageWriterPlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CanBecomeUser()) {
            GTEST_SKIP() << "needs root to run the cases as an ordinary user";
        }
        // The temporary folder is root's own (0700): the user must be able to reach into it.
        ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    }

    // A folder of root's, group "users", with `mode`.
    std::string SharedFolder(mode_t mode) {
        const std::string folder = dir_.File("shared");
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        EXPECT_EQ(::chown(folder.c_str(), 0, UsersGroup()), 0);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    }

    // A colleague's page, root:users with `mode`.
    static void ColleaguesPage(const std::string& path, mode_t mode) {
        ASSERT_TRUE(WriteFileText(path, kYesterday));
        EXPECT_EQ(::chown(path.c_str(), 0, UsersGroup()), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    }

    // Writes kPage to `path` as the user, a member of "users".
    static ChildEnd WriteAsMemberOfUsers(const std::string& path) {
        return InChild([&] {
            if (!BecomeUser({UsersGroup()})) {
                return std::string("cannot become the user");
            }
            return WritePage(path);
        });
    }

    TempDir dir_;
};

// Case 1: the rename is refused in a sticky folder (EPERM), which used to lose the page after it
// was scanned. It is written in place, as an open for writing does.
TEST_F(TiffPageWriterPlacesTest, ColleaguesPageInAStickySharedFolderIsWrittenInPlace) {
    const std::string folder = SharedFolder(01775);
    const std::string path = folder + "/page001.tif";
    ColleaguesPage(path, 0664);
    const ino_t inode = StatusOf(path).st_ino;

    const ChildEnd end = WriteAsMemberOfUsers(path);

    EXPECT_EQ(end.report, "0 rows 30") << "the page was not written";
    EXPECT_EQ(FileBytes(path), ReferencePage());
    const struct stat after = StatusOf(path);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, UsersGroup());
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(FolderEntries(folder), Names{"page001.tif"});
}

// In place there is no old page to keep: a write that fails leaves the file empty, never half a
// page under its name.
TEST_F(TiffPageWriterPlacesTest, FailedInPlaceWriteLeavesNoHalfPage) {
    const std::string folder = SharedFolder(01775);
    const std::string path = folder + "/page001.tif";
    ColleaguesPage(path, 0664);

    const ChildEnd end = InChild([&] {
        if (!BecomeUser({UsersGroup()})) {
            return std::string("cannot become the user");
        }
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{2000, 2000}; // the disk fills in the middle of the rows
        ::setrlimit(RLIMIT_FSIZE, &full);
        return WritePage(path);
    });

    EXPECT_EQ(end.report.substr(0, 2), "2 ") << end.report; // TiffWriteFailed
    EXPECT_EQ(StatusOf(path).st_size, 0);
    EXPECT_EQ(StatusOf(path).st_uid, 0u);
    EXPECT_EQ(FolderEntries(folder), Names{"page001.tif"});
}

// A page replaced whole keeps what the file it replaces had, as every file the program replaces
// does (tests/files holds the other owners and folders): here root keeps owner, group and mode,
// as in a shared folder it administers.
TEST_F(TiffPageWriterPlacesTest, RootKeepsOwnerAndGroupOfAReplacedPage) {
    const std::string path = dir_.File("page001.tif");
    ASSERT_TRUE(WriteFileText(path, kYesterday));
    ASSERT_EQ(::chown(path.c_str(), kUserId, UsersGroup()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    EXPECT_EQ(WritePage(path), "0 rows 30");

    const struct stat after = StatusOf(path);
    EXPECT_EQ(after.st_uid, kUserId);
    EXPECT_EQ(after.st_gid, UsersGroup());
    EXPECT_EQ(after.st_mode & 07777, 0604u);
}

// Where nothing tells beforehand that the rename will be refused (a file system or a security
// policy that refuses it), the page is written again, in place, from the image still held: its
// rows are read twice.
class RefusedRenameTest : public ::testing::TestWithParam<int> {};

TEST_P(RefusedRenameTest, PageIsWrittenInPlaceFromTheImageStillHeld) {
    for (const bool existing : {true, false}) {
        TempDir dir;
        const std::string path = dir.File("page001.tif");
        if (existing) {
            ASSERT_TRUE(WriteFileText(path, kYesterday));
        }
        const int error = GetParam();
        const ChildEnd end = InChild([&] {
            std::vector<long> renames = {SYS_renameat, SYS_renameat2};
#ifdef SYS_rename
            renames.push_back(SYS_rename);
#endif
            if (!FailSystemCalls(renames, error)) {
                return std::string("no seccomp filter");
            }
            return WritePage(path);
        });

        EXPECT_EQ(end.report, "0 rows 60") << (existing ? "replacing" : "new");
        EXPECT_EQ(FileBytes(path), ReferencePage());
        EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedRenameTest, ::testing::Values(EPERM, EACCES, EXDEV, EBUSY),
                         [](const auto& info) {
                             switch (info.param) {
                             case EPERM:
                                 return std::string("EPERM");
                             case EACCES:
                                 return std::string("EACCES");
                             case EXDEV:
                                 return std::string("EXDEV");
                             default:
                                 return std::string("EBUSY");
                             }
                         });

// Any other rename failure is a failed page: reported, with the old page kept.
TEST(TiffPageWriterRenameTest, OtherRenameFailureKeepsTheOldPage) {
    TempDir dir;
    const std::string path = dir.File("page001.tif");
    ASSERT_TRUE(WriteFileText(path, kYesterday));
    const ChildEnd end = InChild([&] {
        if (!FailSystemCalls({SYS_renameat, SYS_renameat2}, EIO)) {
            return std::string("no seccomp filter");
        }
        return WritePage(path);
    });
    EXPECT_EQ(end.report, "2 rows 30");
    const Bytes bytes = FileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kYesterday);
    EXPECT_EQ(FolderEntries(dir.Path()), Names{"page001.tif"});
}

// Case 4 at the writer: a dangling link is written through, creating the file it names, and stays
// a link.
TEST(TiffPageWriterLinkTest, DanglingLinkCreatesItsTargetAndStaysALink) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("archive").c_str(), 0755), 0);
    const std::string link = dir.File("page001.tif");
    ASSERT_EQ(::symlink("archive/kept.tif", link.c_str()), 0);

    EXPECT_EQ(WritePage(link), "0 rows 30");

    EXPECT_TRUE(S_ISLNK(StatusOf(link).st_mode));
    EXPECT_EQ(FileBytes(dir.File("archive/kept.tif")), ReferencePage());
    EXPECT_EQ(FolderEntries(dir.File("archive")), Names{"kept.tif"});
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"archive", "page001.tif"}));
}

} // namespace
} // namespace vellory::test
