/*
 * Tries the environment before the password database; a value that fails IsAbsolute counts as
 * unset, and an empty string means nothing was left to try.
 */
#include "files/ConfigFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vellory {

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return home;
    }
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user can give 0 with found null, hence both tests.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

std::string UserConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(config)) {
        return config;
    }
    const std::string home = HomeFolder();
    // An empty home must stay empty: appending would give "/.config", a folder at the root.
    return home.empty() ? std::string() : home + "/.config";
}

} // namespace vellory
