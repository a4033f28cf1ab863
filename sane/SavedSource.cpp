#include "sane/SavedSource.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vellory {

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
    namespace fs = std::filesystem;
    const fs::path path = Path();
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // Written aside and renamed over, so that a crash never leaves half a name behind.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << deviceName << '\n';
        if (!file.flush()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace vellory
