/*
 * Cuts a text to what a field's buffer holds without splitting a UTF-8 character: it ends at the
 * first NUL and, if still too long, is walked sequence by sequence until the next one would pass
 * the limit.
 */
#include "settings/FieldText.h"

namespace vellory {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence that starts at `at`, or 1 where none does.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    // A sequence the text breaks off counts byte by byte, which also keeps the loop below inside
    // the text.
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) {
            return 1;
        }
    }
    return length;
}

} // namespace

std::string CutFieldText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() <= kFieldTextMaxBytes) {
        return std::string(text);
    }
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + SequenceLength(text, end);
        // From end = 257 a two-byte character reaches 259 and stays; from 258 it would reach 260
        // and is dropped whole.
        if (next > kFieldTextMaxBytes) {
            break;
        }
        end = next;
    }
    return std::string(text.substr(0, end));
}

} // namespace vellory
