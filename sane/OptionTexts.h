#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vellory {

// Option values by the option's own name, each as OptionText formats it ("300", "Color",
// "yes", "1.5,2.25"), in the device's order.
using OptionTexts = std::vector<std::pair<std::string, std::string>>;

} // namespace vellory
