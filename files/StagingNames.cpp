/*
 * Builds staging names and recognises them again: NewStagingName writes 64 random bits as digits
 * between a fixed prefix and suffix, and IsStagingName accepts that shape alone, so a change to
 * one needs the same change in the other.
 */
#include "files/StagingFiles.h"

namespace vellory {

namespace {

constexpr std::string_view kPrefix = ".vellory-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kDigits = 16;

// Lower case only, as kHex writes them.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

std::string NewStagingName() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kPrefix);
    std::uint64_t bits = detail::StagingNameBits();
    // Sixteen digits of four bits each use up the 64 bits, lowest first: bits that end in 0x2F
    // give digits that begin "f2".
    for (std::size_t i = 0; i < kDigits; ++i, bits >>= 4) {
        name += kHex[bits & 0xF];
    }
    return name += kSuffix;
}

bool IsStagingName(std::string_view name) {
    // The exact length, 9 + 16 + 5 = 30, comes first, so the prefix and the suffix cannot overlap.
    if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size(), kDigits)) {
        if (!IsHexDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace vellory
