/*
 * Points XDG_CONFIG_HOME at a new temporary folder, and puts back the variable and removes the
 * folder in the destructor. The other methods work on plain files below path_, so they show what
 * reached the disk. The environment belongs to the whole process, so overlapping objects must end
 * in the reverse order of their making.
 */
#include "tests/settings/ConfigHome.h"

#include "tests/support/FileContents.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vellory::test {

namespace fs = std::filesystem;

ConfigHome::ConfigHome(const std::string& parent) {
    const fs::path folder = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
    std::string pattern = (folder / "vellory-config-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so it needs a writable buffer, and pattern then holds
    // the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory in " + folder.string());
    }
    path_ = pattern;
    // Copied into a string, since the setenv below may invalidate what getenv returned.
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        previous_ = previous;
    }
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

ConfigHome::~ConfigHome() {
    if (previous_) {
        ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ConfigHome::SettingsFile() const {
    return path_ + "/Ostrelle/Vellory.conf";
}

void ConfigHome::WriteSettingsFile(std::string_view content) const {
    fs::create_directories(path_ + "/Ostrelle");
    WriteFileText(SettingsFile(), std::string(content));
}

std::map<std::string, std::string> ConfigHome::StoredLines() const {
    std::map<std::string, std::string> lines;
    std::istringstream file(FileText(SettingsFile()));
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        // Splits at the first '=': "A=b=c" gives A and "b=c". A line without one, such as
        // "[General]", is skipped, and a repeated name keeps its last value.
        if (equals != std::string::npos) {
            lines[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return lines;
}

std::vector<std::string> ConfigHome::Entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        entries.push_back(fs::relative(entry.path(), path_).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace vellory::test
