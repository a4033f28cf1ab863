/*
 * Checks that an absolute APPDATA is taken as the configuration folder on Windows and that other
 * values lead to one and the same absolute fallback. Each value is set through a scope object that
 * puts the earlier one back.
 */
#include "files/ConfigFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vellory {
namespace {

// Sets %APPDATA% for a scope (the test support's ScopedEnvironment needs setenv, which Windows
// lacks).
class ScopedAppData {
public:
    explicit ScopedAppData(const std::string& value) {
        if (const char* previous = std::getenv("APPDATA")) {
            previous_ = previous;
        }
        ::_putenv_s("APPDATA", value.c_str());
    }
    // An empty value makes _putenv_s remove the variable, so one that was unset before the scope
    // is unset again after it.
    ~ScopedAppData() { ::_putenv_s("APPDATA", previous_.value_or("").c_str()); }
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    std::optional<std::string> previous_;
};

// Accepts a drive with a slash after the colon, or a UNC path. "C:relative" fails because its
// third character is 'r': such a path depends on the drive's current folder.
bool IsAbsolute(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\");
}

TEST(UserConfigFolderWin32Test, AbsoluteAppDataIsTheFolder) {
    for (const char* value :
         {"D:\\Profiles\\someone\\AppData\\Roaming", "\\\\server\\profiles\\someone"}) {
        const ScopedAppData appData(value);
        EXPECT_EQ(UserConfigFolder(), value);
    }
}

TEST(UserConfigFolderWin32Test, RelativeOrEmptyAppDataGivesTheShellsFolder) {
    const std::string known = [] {
        const ScopedAppData appData("");
        return UserConfigFolder();
    }();
    EXPECT_TRUE(IsAbsolute(known)) << known;
    for (const char* value : {"relative", "C:relative", "%USERPROFILE%\\AppData"}) {
        const ScopedAppData appData(value);
        EXPECT_EQ(UserConfigFolder(), known) << value;
    }
}

} // namespace
} // namespace vellory
