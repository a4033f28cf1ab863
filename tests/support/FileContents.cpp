/*
 * Reads and writes whole files in binary mode, so that line ends and zero bytes pass unchanged.
 */
#include "tests/support/FileContents.h"

#include <fstream>
#include <sstream>

namespace vellory::test {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    const std::string text = FileText(path);
    return {text.begin(), text.end()};
}

bool WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the check, so that an error in writing buffered text counts as well as a
    // failed open.
    return static_cast<bool>(out.flush());
}

} // namespace vellory::test
