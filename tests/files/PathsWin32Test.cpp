/*
 * Checks how SplitPath divides Windows paths into folder and name, with one table row per path
 * form. The dividing separator is dropped unless it is the root itself.
 */
#include "files/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace vellory {
namespace {

struct SplitCase {
    const char* path;
    const char* folder;
    const char* name;
};

class SplitPathWin32Test : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathWin32Test, SplitsAtTheLastSeparatorAndKeepsTheDrivesRoot) {
    const FolderAndName parts = SplitPath(GetParam().path);
    EXPECT_EQ(parts.folder, GetParam().folder) << GetParam().path;
    EXPECT_EQ(parts.name, GetParam().name) << GetParam().path;
}

// "C:\page001.tif" keeps its backslash because "C:" alone means the current folder on that drive,
// as in "C:page001.tif". A bare name gets the folder ".", and a trailing separator gives an empty
// name.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathWin32Test,
    ::testing::Values(SplitCase{"C:\\Scans\\page001.tif", "C:\\Scans", "page001.tif"},
                      SplitCase{"C:\\page001.tif", "C:\\", "page001.tif"},
                      SplitCase{"C:page001.tif", "C:", "page001.tif"},
                      SplitCase{"C:/Scans/page001.tif", "C:/Scans", "page001.tif"},
                      SplitCase{"C:\\Scans/mixed\\p.tif", "C:\\Scans/mixed", "p.tif"},
                      SplitCase{"\\\\server\\share\\p.tif", "\\\\server\\share", "p.tif"},
                      SplitCase{"\\p.tif", "\\", "p.tif"}, SplitCase{"p.tif", ".", "p.tif"},
                      SplitCase{"C:\\Scans\\", "C:\\Scans", ""}));

} // namespace
} // namespace vellory
