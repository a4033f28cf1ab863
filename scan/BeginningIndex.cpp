/*
 * Reads the index text in one pass and does the arithmetic in 64 bits, so a number too large for
 * an int is refused instead of overflowing.
 */
#include "scan/BeginningIndex.h"

#include <climits>
#include <cstdint>

namespace vellory {

std::optional<int> BeginningIndex::Parse(const std::string& text) {
    std::size_t i = 0;
    // The C locale's white space, as atoi skips it.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checked at each digit, so a long run cannot overflow the 64 bits. One past INT_MAX
        // passes here because "-2147483648" is valid; line end tells "2147483648" apart.
        if (magnitude > static_cast<std::int64_t>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace vellory
