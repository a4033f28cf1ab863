#pragma once

#include <optional>
#include <string>

namespace vellory {

// The Beginning Index field's text as a number, read the way atoi reads: leading white space,
// an optional sign, then decimal digits up to the first other character; no digits give 0.
namespace BeginningIndex {

// nullopt when the digits spell a number outside the range of an int: such text is not an
// index the batch can use, and atoi would give an undefined value for it.
std::optional<int> Parse(const std::string& text);

} // namespace BeginningIndex

} // namespace vellory
