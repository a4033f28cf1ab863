#pragma once

#include <string>
#include <vector>

namespace vellory {

// One option of an open device, as the device itself describes it. Windows build their controls
// from these; the command line parses its --set values by them.
struct DeviceOption {
    enum class Type { Bool, Int, Fixed, String, Button };
    enum class Unit { None, Pixel, Bit, Millimetre, Dpi, Percent, Microsecond };
    enum class Constraint { None, Range, WordList, StringList };

    int index = 0;    // the device's own option number
    std::string name; // e.g. "resolution"; empty for a few unnamed options
    std::string title;
    std::string description;
    std::string group; // title of the group the option sits in, empty before the first group
    Type type = Type::Int;
    Unit unit = Unit::None;
    // Bool, Int and Fixed: the number of values (more than 1 for an array such as a gamma
    // table). String: the longest text in bytes, its terminator included. Button: 0.
    int size = 0;
    bool active = true;     // an inactive option has no value and is usually hidden
    bool settable = true;   // the program may set it (not read-only, not a hardware switch)
    bool advanced = false;  // the device marks it as one for experienced users
    bool automatic = false; // the device can choose the value itself (SetAutomatic)

    Constraint constraint = Constraint::None;
    double min = 0, max = 0, quant = 0; // Range; quant 0 means any value in between
    std::vector<double> words;          // WordList
    std::vector<std::string> strings;   // StringList

    bool IsNumeric() const {
        return type == Type::Bool || type == Type::Int || type == Type::Fixed;
    }
};

} // namespace vellory
