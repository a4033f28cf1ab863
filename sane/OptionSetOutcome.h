#pragma once

#include <string>

namespace vellory {

// What setting an option did. On failure nothing changed and error says why, naming the option
// and the values it accepts.
struct OptionSetOutcome {
    bool ok = false;
    std::string error;
    bool reloadOptions = false;    // other options changed: their descriptions or values
    bool reloadParameters = false; // the scan's size or format changed
    bool inexact = false;          // the device stored a nearby value instead of the one given
};

} // namespace vellory
