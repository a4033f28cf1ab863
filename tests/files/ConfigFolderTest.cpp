/*
 * Checks the order in which the per-user configuration folder is chosen on POSIX systems: an
 * absolute XDG_CONFIG_HOME, then .config under an absolute HOME, then .config under the home
 * folder in the password database. Each test sets both variables itself, so the result does not
 * depend on the environment it is started from.
 */
#include "files/ConfigFolder.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace vellory::test {
namespace {

TEST(UserConfigFolderTest, AbsoluteXdgConfigHomeIsTheFolder) {
    const ScopedEnvironment home("HOME", std::string("/home/someone"));
    const ScopedEnvironment config("XDG_CONFIG_HOME", std::string("/srv/config/someone"));
    EXPECT_EQ(UserConfigFolder(), "/srv/config/someone");
}

TEST(UserConfigFolderTest, RelativeOrEmptyXdgConfigHomeIsIgnored) {
    const ScopedEnvironment home("HOME", std::string("/home/someone"));
    // A value counts only if it starts with a slash. "~/.config" is refused as well, since
    // expanding the tilde is the shell's work and here it is an ordinary character.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative"), std::optional<std::string>("./config"),
          std::optional<std::string>("~/.config")}) {
        const ScopedEnvironment config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(UserConfigFolder(), "/home/someone/.config") << value.value_or("(unset)");
    }
}

TEST(UserConfigFolderTest, WithoutAUsableHomeTheUsersEntryGivesTheHomeFolder) {
    const ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        GTEST_SKIP() << "this user has no home folder in the password database";
    }
    // Copied into a string before UserConfigFolder runs, because getpwuid may reuse its static
    // entry on a later call.
    const std::string expected = std::string(entry->pw_dir) + "/.config";
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/home")}) {
        const ScopedEnvironment home("HOME", value);
        EXPECT_EQ(UserConfigFolder(), expected) << value.value_or("(unset)");
    }
}

} // namespace
} // namespace vellory::test
