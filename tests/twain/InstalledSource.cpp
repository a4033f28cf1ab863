/*
 * Puts the scripted TWAIN source into its folder under the Windows directory and names its script
 * and log through two environment variables. An instance must exist before the source is opened,
 * because the source reads both variables at that moment. Its end unsets the variables but leaves
 * the source installed.
 */
#include "tests/twain/InstalledSource.h"

#include "tests/support/FileContents.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vellory::test {

namespace {

std::filesystem::path BesideProgram(const wchar_t* name) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return std::filesystem::path(program).parent_path() / name;
}

// The pointer size tells a 64-bit process from a 32-bit one, and a process can load only a source
// of its own kind.
std::filesystem::path SourceFolder() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::filesystem::path(windows) / (sizeof(void*) == 8 ? L"twain_64" : L"twain_32");
}

void Install() {
    const std::filesystem::path built = BesideProgram(L"sane.ds");
    const std::filesystem::path installed = SourceFolder() / L"sane.ds";
    // Tests run side by side in one prefix: a source already installed by another, maybe loaded
    // there, is left as it is.
    if (FileBytes(installed.string()) == FileBytes(built.string())) {
        return;
    }
    std::filesystem::create_directories(SourceFolder());
    // FALSE lets the copy overwrite a different build.
    CopyFileW(built.c_str(), installed.c_str(), FALSE);
    // Comparing bytes instead of checking the copy's result also accepts a file that another test
    // installed at the same moment.
    ASSERT_EQ(FileBytes(installed.string()), FileBytes(built.string()))
        << "cannot install the scripted source as " << installed.string();
}

} // namespace

InstalledSource::InstalledSource(const SourceScript& script) {
    Install();
    EXPECT_TRUE(WriteFileText(files_.File("script"), script.Text()));
    SetEnvironmentVariableA("VELLORY_TWAIN_SCRIPT", files_.File("script").c_str());
    SetEnvironmentVariableA("VELLORY_TWAIN_LOG", files_.File("log").c_str());
}

// The variables belong to the whole process, so only one instance should live at a time.
InstalledSource::~InstalledSource() {
    SetEnvironmentVariableA("VELLORY_TWAIN_SCRIPT", nullptr);
    SetEnvironmentVariableA("VELLORY_TWAIN_LOG", nullptr);
}

std::vector<std::string> InstalledSource::Log() const {
    std::vector<std::string> lines;
    std::istringstream text(FileText(files_.File("log")));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace vellory::test
