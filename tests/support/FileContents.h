#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellory::test {

// A whole file, byte for byte; empty when it cannot be read.
std::string FileText(const std::string& path);
std::vector<std::uint8_t> FileBytes(const std::string& path);
// Creates or empties the file and writes `text`; false when it cannot.
bool WriteFileText(const std::string& path, const std::string& text);

} // namespace vellory::test
