/*
 * Checks on Windows which names TargetFile reports as existing and as writable, using real files
 * in a new temporary folder for each test. Two plain tests cover an absent name and names that
 * refuse writing; a parameterized one holds a second handle on a file and expects both answers to
 * follow that handle's access and share mode. File contents or folder entries are compared
 * afterwards, because asking must not create, truncate or remove anything.
 */
#include "scan/TargetFile.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <windows.h>

namespace vellory {
namespace {

TEST(TargetFileWin32Test, AbsentNameCanBeWrittenAndLeavesNothingBehind) {
    test::TempDir dir;
    EXPECT_FALSE(TargetFile::Exists(dir.File("p1.tif")));
    EXPECT_TRUE(TargetFile::CanWrite(dir.File("p1.tif")));
    EXPECT_TRUE(test::FolderEntries(dir.Path()).empty());
}

TEST(TargetFileWin32Test, NamesThatCannotBeWrittenFailBothTestsAndStay) {
    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
    std::ofstream(dir.File("readonly.tif")) << "kept";
    ASSERT_TRUE(::SetFileAttributesA(dir.File("readonly.tif").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const std::string& path :
         {dir.File("folder"), dir.File("readonly.tif"), dir.File("missing\\p1.tif"),
          dir.File("NUL"), dir.File("bad|name.tif")}) {
        EXPECT_FALSE(TargetFile::Exists(path)) << path;
        EXPECT_FALSE(TargetFile::CanWrite(path)) << path;
    }
    EXPECT_EQ(test::FileText(dir.File("readonly.tif")), "kept");
    // An exact list, so a file left behind by one of the refused names would fail here too.
    EXPECT_EQ(test::FolderEntries(dir.Path()),
              (std::vector<std::string>{"folder", "readonly.tif"}));
    ::SetFileAttributesA(dir.File("readonly.tif").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// "Exclusive access" on Windows: another handle that writes the file, or that holds it without
// sharing it for writing, makes it count as held open. A reader that shares writing does not.
struct HeldCase {
    const char* name;
    DWORD access;
    DWORD share;
    // The answer expected from both Exists and CanWrite while the other handle is open.
    bool usable;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetFileHeldTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(TargetFileHeldTest, FileHeldByAnotherHandleCountsAsItsShareModeSays) {
    test::TempDir dir;
    const std::string path = dir.File("p1.tif");
    std::ofstream(path) << "held page";
    // The share mode limits later opens: with FILE_SHARE_READ alone, a request for write access
    // fails although this handle only reads.
    const HANDLE other = ::CreateFileA(path.c_str(), GetParam().access, GetParam().share, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    EXPECT_EQ(TargetFile::Exists(path).has_value(), GetParam().usable);
    EXPECT_EQ(TargetFile::CanWrite(path), GetParam().usable);

    ::CloseHandle(other);
    // Read only after the handle is closed, since the Exclusive case shares nothing and would
    // block this open.
    EXPECT_EQ(test::FileText(path), "held page");
}

INSTANTIATE_TEST_SUITE_P(
    ShareModes, TargetFileHeldTest,
    ::testing::Values(HeldCase{"ReaderSharingReadOnly", GENERIC_READ, FILE_SHARE_READ, false},
                      HeldCase{"ReaderSharingWrite", GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                      HeldCase{"WriterSharingEverything", GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
                      HeldCase{"Exclusive", GENERIC_READ | GENERIC_WRITE, 0, false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory
