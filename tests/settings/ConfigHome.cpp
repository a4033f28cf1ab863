#include "tests/settings/ConfigHome.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vellory::test {

namespace fs = std::filesystem;

ConfigHome::ConfigHome() {
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        previous_ = previous;
    }
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
}

ConfigHome::~ConfigHome() {
    if (previous_) {
        ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

std::string ConfigHome::SettingsFile() const {
    return dir_.File("Ostrelle/Vellory.conf");
}

void ConfigHome::WriteSettingsFile(std::string_view content) const {
    fs::create_directories(dir_.File("Ostrelle"));
    std::ofstream file(SettingsFile(), std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::map<std::string, std::string> ConfigHome::StoredLines() const {
    std::map<std::string, std::string> lines;
    std::ifstream file(SettingsFile(), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            lines[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return lines;
}

std::vector<std::string> ConfigHome::Entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
        entries.push_back(fs::relative(entry.path(), dir_.Path()).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void ConfigHome::ForgetReadsOfThisProcess() const {
    // Every call steps one second further back from a fixed past: never a time seen before.
    static long step = 0;
    const timespec times[2] = {{1'000'000'000 - ++step, 0}, {1'000'000'000 - step, 0}};
    ::utimensat(AT_FDCWD, SettingsFile().c_str(), times, 0);
}

} // namespace vellory::test
