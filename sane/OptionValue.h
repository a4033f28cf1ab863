#pragma once

#include <string>
#include <vector>

namespace vellory {

// The value of one device option: numbers for Bool (0 or 1), Int and Fixed options, one per
// array element; text for String options. A Button has neither.
struct OptionValue {
    std::vector<double> numbers;
    std::string text;

    static OptionValue Number(double value) { return OptionValue{{value}, {}}; }
    static OptionValue Bool(bool value) { return OptionValue{{value ? 1.0 : 0.0}, {}}; }
    static OptionValue Text(std::string value) { return OptionValue{{}, std::move(value)}; }

    bool operator==(const OptionValue&) const = default;
};

} // namespace vellory
