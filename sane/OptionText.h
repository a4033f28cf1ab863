#pragma once

#include "sane/DeviceOption.h"
#include "sane/OptionValue.h"

#include <optional>
#include <string>

namespace vellory {

// Option values as text, parsed and formatted by the option's own description: integers,
// fixed-point numbers, yes/no, one entry of a list; arrays as comma-separated values, one for
// each element or one for all of them.
class OptionText {
public:
    // A value the option cannot take (wrong type, outside its range, not in its list) gives
    // nullopt and an error naming the option and the values it accepts.
    static std::optional<OptionValue> Parse(const DeviceOption& option, const std::string& text,
                                            std::string& error);
    static std::string Format(const DeviceOption& option, const OptionValue& value);
    // The values the option accepts, for messages: "Gray|Color", "1..1200 dpi (in steps of 1)",
    // "yes|no".
    static std::string Accepted(const DeviceOption& option);
    // Whether the value satisfies the option's constraint; error as Parse gives it.
    static bool Check(const DeviceOption& option, const OptionValue& value, std::string& error);
};

} // namespace vellory
