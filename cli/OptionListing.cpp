/*
 * Builds the text that lists a device's options, one block of indented fields for each named
 * option. Describe walks the options once, asks the device for a value only where the option is
 * active and not a button, and passes the field texts that come from the device through OneLine.
 */
#include "cli/OptionListing.h"

#include "sane/DeviceOption.h"
#include "sane/OptionText.h"
#include "sane/ScannerDevice.h"

namespace vellory {

namespace {

// There is no default case, so a compiler that checks enum switches can point out a new type; "?"
// is for a value outside the enum.
const char* TypeName(DeviceOption::Type type) {
    switch (type) {
    case DeviceOption::Type::Bool:
        return "bool";
    case DeviceOption::Type::Int:
        return "int";
    case DeviceOption::Type::Fixed:
        return "fixed";
    case DeviceOption::Type::String:
        return "string";
    case DeviceOption::Type::Button:
        return "button";
    }
    return "?";
}

const char* UnitName(DeviceOption::Unit unit) {
    switch (unit) {
    case DeviceOption::Unit::None:
        return "none";
    case DeviceOption::Unit::Pixel:
        return "pixel";
    case DeviceOption::Unit::Bit:
        return "bit";
    case DeviceOption::Unit::Millimetre:
        return "mm";
    case DeviceOption::Unit::Dpi:
        return "dpi";
    case DeviceOption::Unit::Percent:
        return "percent";
    case DeviceOption::Unit::Microsecond:
        return "microsecond";
    }
    return "?";
}

// Titles and groups are the device's texts; a line break in one would start a false field.
std::string OneLine(std::string text) {
    // Replaces character by character, so "\r\n" becomes two spaces.
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

std::string OptionListing::Describe(ScannerDevice& device) {
    std::string listing;
    for (const DeviceOption& option : device.Options()) {
        // Only a name can be given to --set; the unnamed ones (the option count) are left out.
        if (option.name.empty()) {
            continue;
        }
        std::string value;
        // Tested before the active state, so an inactive button still shows as a button.
        if (option.type == DeviceOption::Type::Button) {
            value = "none (a button)";
        } else if (!option.active) {
            value = "none (inactive)";
        } else {
            // A value that GetText does not deliver is shown as "unknown" and the listing goes on.
            value = device.GetText(option.index).value_or("unknown");
        }
        // Gives for example "active, settable, automatic": the first two parts are there for every
        // listed option, the others only where they apply.
        std::string state = option.active ? "active" : "inactive";
        state += option.settable ? ", settable" : ", read-only";
        if (option.automatic) {
            state += ", automatic";
        }
        if (option.advanced) {
            state += ", advanced";
        }
        // The newline in front puts an empty line between blocks but not before the first. A
        // device without named options gives an empty string.
        listing += (listing.empty() ? "" : "\n") + option.name + "\n";
        listing += "  title: " + OneLine(option.title) + "\n";
        listing += "  group: " + OneLine(option.group) + "\n";
        listing += std::string("  type: ") + TypeName(option.type) + "\n";
        listing += std::string("  unit: ") + UnitName(option.unit) + "\n";
        listing += "  accepts: " + OneLine(OptionText::Accepted(option)) + "\n";
        listing += "  value: " + OneLine(value) + "\n";
        listing += "  state: " + state + "\n";
    }
    return listing;
}

} // namespace vellory
