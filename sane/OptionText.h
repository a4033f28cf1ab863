#pragma once

#include "base/Result.h"
#include "sane/DeviceOption.h"
#include "sane/OptionValue.h"

#include <string>

namespace vellory {

// Option values as text, parsed and formatted by the option's own description: integers,
// fixed-point numbers, yes/no, one entry of a list; arrays as comma-separated values, one for
// each element or one for all of them.
namespace OptionText {

// A value the option cannot take (wrong type, outside its range, not in its list) fails with a
// message naming the option and the values it accepts.
Result<OptionValue> Parse(const DeviceOption& option, const std::string& text);
std::string Format(const DeviceOption& option, const OptionValue& value);
// The values the option accepts, for messages: "Gray|Color", "1..1200 dpi (in steps of 1)",
// "yes|no".
std::string Accepted(const DeviceOption& option);
// Whether the value satisfies the option's constraint; fails as Parse does.
Result<void> Check(const DeviceOption& option, const OptionValue& value);

} // namespace OptionText

} // namespace vellory
