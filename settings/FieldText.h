#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellory {

// A field's text travels through a 260-byte buffer, terminator included.
inline constexpr std::size_t kFieldTextMaxBytes = 259;

// The part of `text` that such a buffer holds: the bytes before the first NUL, at most
// kFieldTextMaxBytes of them, cut before the UTF-8 character that would not fit whole. A byte
// that starts no well-formed UTF-8 sequence counts as a character of its own.
std::string CutFieldText(std::string_view text);

} // namespace vellory
