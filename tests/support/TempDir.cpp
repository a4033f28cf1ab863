/*
 * Makes a uniquely named directory for a test, deletes it when the object goes, and lists folders
 * in a repeatable order.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vellory::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, made exclusively (create_directory says whether it was new).
    std::random_device random;
    // A name already taken gives false without an error to handle, so another is drawn, up to 100
    // times.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("vellory-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot create a temporary directory");
    }
#else
    // mkdtemp overwrites the X's in place, so it needs this writable string, which then holds the
    // real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vellory-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw; an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order; sorted names can be compared with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vellory::test
