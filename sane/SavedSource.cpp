#include "sane/SavedSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vellory {

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string SavedSource::Path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/Ostrelle/vellory-source";
}

std::string SavedSource::Load() {
    std::ifstream file(Path());
    std::string name;
    std::getline(file, name);
    return name;
}

bool SavedSource::Save(const std::string& deviceName) {
    const std::filesystem::path path = Path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // Written aside and renamed over, so that a crash never leaves half a name behind. The
    // temporary has a name of its own, in the same folder for the rename: two programs that
    // save at once never write the same file.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool saved = WriteAll(fd, deviceName + '\n') && fsync(fd) == 0;
    saved = close(fd) == 0 && saved;
    saved = saved && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!saved) {
        unlink(temporary.c_str());
    }
    return saved;
}

} // namespace vellory
