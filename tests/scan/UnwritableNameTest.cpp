#include "scan/UnwritableName.h"
#include "scan/OutputFolder.h"
#include "scan/TargetFile.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace vellory {
namespace {

// Why a name that the write test refuses cannot be written, and whether any name in its folder
// could be: the user reads the first, and the batch ends on the second where the index does not
// change the folder.
struct UnwritableCase {
    const char* name;
    // Prepares the folder and gives the full path that cannot be written.
    std::function<std::string(const test::TempDir&)> prepare;
    bool blocksTheFolder;
    const char* posixReason; // the text on POSIX systems; Windows words its own
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnwritableNameTest : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableNameTest, SaysWhyAndWhetherTheFolderItselfRefuses) {
    test::TempDir dir;
    const std::string path = GetParam().prepare(dir);
    ASSERT_FALSE(TargetFile::CanWrite(path));
    const std::vector<std::string> before = test::FolderEntries(dir.Path());

    const UnwritableName::Reason reason = UnwritableName::Explain(path);

    EXPECT_EQ(reason.blocksTheFolder, GetParam().blocksTheFolder) << reason.text;
#ifdef _WIN32
    EXPECT_FALSE(reason.text.empty());
    EXPECT_NE(reason.text.back(), '.') << reason.text;
#else
    EXPECT_EQ(reason.text, GetParam().posixReason);
#endif
    EXPECT_EQ(test::FolderEntries(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnwritableNameTest,
    testing::Values(UnwritableCase{"FolderAtTheName",
                                   [](const test::TempDir& dir) {
                                       std::filesystem::create_directory(dir.File("p1.tif"));
                                       return dir.File("p1.tif");
                                   },
                                   false, "Is a directory"},
                    UnwritableCase{"MissingFolder",
                                   [](const test::TempDir& dir) {
                                       return dir.File("missing") + kPathSeparator + "p1.tif";
                                   },
                                   true, "No such file or directory"},
                    UnwritableCase{"PathThroughAFile",
                                   [](const test::TempDir& dir) {
                                       std::ofstream(dir.File("notes.txt")) << "notes";
                                       return dir.File("notes.txt") + kPathSeparator + "p1.tif";
                                   },
                                   true, "Not a directory"},
                    UnwritableCase{"NameTooLong",
                                   [](const test::TempDir& dir) {
                                       return dir.File(std::string(300, 'n') + "1.tif");
                                   },
                                   true, "File name too long"}),
    [](const testing::TestParamInfo<UnwritableCase>& info) {
        return std::string(info.param.name);
    });

// A missing output folder is made with every missing level above it; one that is there is not
// missing, and a file in its place is no folder that could be made.
TEST(OutputFolderTest, CreatesEveryMissingLevel) {
    test::TempDir dir;
    const std::string folder = dir.File("a") + kPathSeparator + "b" + kPathSeparator + "c";
    EXPECT_TRUE(OutputFolder::IsMissing(folder));

    EXPECT_TRUE(OutputFolder::Create(folder + kPathSeparator));

    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(OutputFolder::IsMissing(folder));
    EXPECT_TRUE(OutputFolder::Create(folder)) << "there already: nothing to do";
    EXPECT_TRUE(TargetFile::CanWrite(folder + kPathSeparator + "p1.tif"));
}

TEST(OutputFolderTest, AFileInThePlaceOfAFolderIsNoFolder) {
    test::TempDir dir;
    std::ofstream(dir.File("notes.txt")) << "notes";
    EXPECT_FALSE(OutputFolder::IsMissing(dir.File("notes.txt")));

    const Result<void> created = OutputFolder::Create(dir.File("notes.txt"));

    ASSERT_FALSE(created);
    EXPECT_FALSE(created.Error().empty());
    EXPECT_EQ(test::FileText(dir.File("notes.txt")), "notes");
}

} // namespace
} // namespace vellory
