#include "scan/TargetFile.h"

#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellory {
namespace {

bool PathExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

class TargetFileTest : public testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(TargetFileTest, AbsentNameCanBeWrittenAndLeavesNothingBehind) {
    const std::string path = dir_.File("page001.tif");
    EXPECT_FALSE(TargetFile::Exists(path));
    EXPECT_TRUE(TargetFile::CanWrite(path));
    EXPECT_FALSE(PathExists(path));
}

TEST_F(TargetFileTest, ExistingFileIsFoundAndNeitherTruncatedNorRemoved) {
    const std::string path = dir_.File("page001.tif");
    ASSERT_TRUE(test::WriteFileText(path, "old page"));
    EXPECT_TRUE(TargetFile::Exists(path));
    EXPECT_TRUE(TargetFile::CanWrite(path));
    EXPECT_EQ(test::FileText(path), "old page");
}

TEST_F(TargetFileTest, NamesThatCannotBeWrittenFailBothTests) {
    ASSERT_TRUE(test::WriteFileText(dir_.File("plain"), "x"));
    ASSERT_EQ(::mkdir(dir_.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0644), 0);
    const std::string unwritable[] = {
        dir_.File("folder"),           // a directory where the file should be
        dir_.File("plain/page.tif"),   // a path through a regular file
        dir_.File("missing/page.tif"), // a folder that does not exist
        dir_.File(std::string(NAME_MAX + 1, 'n')),
        dir_.File("fifo"), // no reader: must fail at once, not hang
        dir_.Path() + "/", // what an empty template gives
    };
    for (const std::string& path : unwritable) {
        EXPECT_FALSE(TargetFile::Exists(path)) << path;
        EXPECT_FALSE(TargetFile::CanWrite(path)) << path;
    }
    EXPECT_TRUE(PathExists(dir_.File("folder")));
    EXPECT_EQ(test::FileText(dir_.File("plain")), "x");
}

TEST_F(TargetFileTest, FileLockedByAnotherProgramCountsAsHeldOpenAndIsKept) {
    const std::string path = dir_.File("page001.tif");
    ASSERT_TRUE(test::WriteFileText(path, "in use"));
    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_FALSE(TargetFile::Exists(path));
    EXPECT_FALSE(TargetFile::CanWrite(path));
    EXPECT_EQ(test::FileText(path), "in use");

    ::close(holder);
    EXPECT_TRUE(TargetFile::Exists(path));
}

// Case 5: only "already locked by another" means held. A file system that cannot lock at all
// (ENOLCK: a network mount without a lock service) must not make every name unwritable.
TEST_F(TargetFileTest, LockErrorsOtherThanHeldLeaveTheFileUsable) {
    const std::string existing = dir_.File("page001.tif");
    const std::string absent = dir_.File("page002.tif");
    ASSERT_TRUE(test::WriteFileText(existing, "old page"));
    for (const int error : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        const test::ChildEnd end = test::InChild([&] {
            if (!test::FailSystemCalls({SYS_flock}, error)) {
                return std::string("no seccomp filter");
            }
            return std::string(TargetFile::Exists(existing) ? "exists" : "absent") + " " +
                   (TargetFile::CanWrite(existing) ? "writable" : "unwritable") + " " +
                   (TargetFile::CanWrite(absent) ? "writable" : "unwritable");
        });
        EXPECT_EQ(end.report, "exists writable writable") << "lock error " << error;
    }
    EXPECT_EQ(test::FileText(existing), "old page");
    EXPECT_FALSE(PathExists(absent));
}

// Case 4: a dangling link is written through by the writer, which creates the file it names; so
// the write test follows it too, and leaves neither the target nor less than the link behind.
TEST_F(TargetFileTest, DanglingLinkCanBeWrittenAndStaysAsItWas) {
    ASSERT_EQ(::mkdir(dir_.File("archive").c_str(), 0755), 0);
    const std::string link = dir_.File("page001.tif");
    ASSERT_EQ(::symlink("archive/page001.tif", link.c_str()), 0);
    const std::string chained = dir_.File("page002.tif");
    ASSERT_EQ(::symlink("page001.tif", chained.c_str()), 0); // a link to the dangling link

    for (const std::string& path : {link, chained}) {
        EXPECT_FALSE(TargetFile::Exists(path)) << path;
        EXPECT_TRUE(TargetFile::CanWrite(path)) << path;
        EXPECT_FALSE(PathExists(dir_.File("archive/page001.tif"))) << path;
        EXPECT_TRUE(PathExists(path)) << path;
    }
}

TEST_F(TargetFileTest, LinkIntoAMissingFolderCannotBeWritten) {
    const std::string link = dir_.File("page001.tif");
    ASSERT_EQ(::symlink("missing/page001.tif", link.c_str()), 0);
    EXPECT_FALSE(TargetFile::Exists(link));
    EXPECT_FALSE(TargetFile::CanWrite(link));
    EXPECT_FALSE(PathExists(dir_.File("missing")));
}

} // namespace
} // namespace vellory
