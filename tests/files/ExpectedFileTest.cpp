// Another writer takes the name between the caller's check and the write: a name that was free
// is claimed without replacing what came, and a checked file is replaced only while it is still
// that file (renameat2 with RENAME_NOREPLACE; on Windows, MoveFileExW without replacing).
#include "files/FileReplacement.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#ifdef _WIN32
#include "files/Win32Edge.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vellory::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

FileIdentity IdentityAt(const std::string& path) {
#ifdef _WIN32
    const HANDLE file = ::CreateFileW(Widen(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileIdentity identity = IdentityOf(file);
    ::CloseHandle(file);
    return identity;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino)};
#endif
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
            fs::rename(path + ".new", path);
            break;
        case Meanwhile::RemovesTheFile:
            EXPECT_TRUE(fs::remove(path));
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
            const FileReplacement::CommitStatus result = file.Commit();
            written = result == FileReplacement::CommitStatus::Done;
            EXPECT_EQ(result == FileReplacement::CommitStatus::NameTaken, !c.written);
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

} // namespace
} // namespace vellory::test
