#include "scan/FileNameTemplate.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vellory {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// No file name can be longer than a path, so a wider field is a typing error; refusing it also
// keeps a width such as %2000000000d from building gigabyte names or overflowing snprintf.
constexpr long kMaxFieldWidth = 4096;

// Skips a run of digits; false when they spell more than kMaxFieldWidth.
bool SkipNumber(const std::string& pattern, std::size_t& i) {
    long value = 0;
    for (; i < pattern.size() && IsDigit(pattern[i]); ++i) {
        value = value * 10 + (pattern[i] - '0');
        if (value > kMaxFieldWidth) {
            return false;
        }
    }
    return true;
}

bool Validate(const std::string& pattern) {
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            continue;
        }
        ++i;
        if (i < pattern.size() && pattern[i] == '%') {
            continue;
        }
        while (i < pattern.size() && std::strchr("-+ #0", pattern[i]) != nullptr) {
            ++i;
        }
        if (!SkipNumber(pattern, i)) {
            return false;
        }
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            if (!SkipNumber(pattern, i)) {
                return false;
            }
        }
        if (i >= pattern.size() || std::strchr("diuoxX", pattern[i]) == nullptr) {
            return false;
        }
        if (++conversions > 1) {
            return false;
        }
    }
    return true;
}

} // namespace

FileNameTemplate::FileNameTemplate(std::string pattern)
    : pattern_(std::move(pattern)), valid_(Validate(pattern_)) {}

std::string FileNameTemplate::Format(int index) const {
    if (!valid_) {
        throw std::logic_error("formatting a refused file-name template");
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern was checked above to read exactly one int, which is all that is passed.
    const int length = std::snprintf(nullptr, 0, pattern_.c_str(), index);
    if (length < 0) {
        throw std::runtime_error("file-name template could not be formatted");
    }
    std::string name(static_cast<std::size_t>(length), '\0');
    std::snprintf(name.data(), name.size() + 1, pattern_.c_str(), index);
#pragma GCC diagnostic pop
    return name;
}

} // namespace vellory
