#pragma once

#include "sane/DeviceInfo.h"
#include "sane/DeviceOption.h"
#include "sane/OptionSetOutcome.h"
#include "sane/OptionValue.h"
#include "sane/PreviewScan.h"
#include "sane/ScanParameters.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellory {

// The open scanner as its windows see it: its options, described by the device itself, and the
// scan they describe. Call it from one thread, never while a page is read.
class ScannerDevice {
public:
    virtual ~ScannerDevice() = default;

    virtual DeviceInfo Info() const = 0;

    // Every option but the group headings, in the device's order, freshly described.
    virtual std::vector<DeviceOption> Options() = 0;
    virtual std::optional<DeviceOption> FindOption(const std::string& name) = 0;

    // nullopt for an inactive option, a button or an unknown index.
    virtual std::optional<OptionValue> GetValue(int index) = 0;
    // The value as text, as SetText takes it: "300", "yes", "Color", "1.5,2.25".
    virtual std::optional<std::string> GetText(int index) = 0;

    // A value outside the option's constraint is refused before the device sees it.
    virtual OptionSetOutcome SetValue(int index, const OptionValue& value) = 0;
    virtual OptionSetOutcome SetAutomatic(int index) = 0;
    // By the option's own name, the value parsed by its type: numbers, fixed-point numbers,
    // yes/no, one of a list; "auto" where the device can choose. Errors name the option and
    // the values it accepts.
    virtual OptionSetOutcome SetText(const std::string& name, const std::string& text) = 0;

    virtual ScanParameters Parameters() = 0;
    // The "source" option names an automatic document feeder or duplex unit.
    virtual bool IsFeeder() = 0;

    // Sets the device up for a preview of the whole glass (see PreviewScan); nullptr while it
    // cannot scan now, as between the sheets of a feeder run.
    virtual std::unique_ptr<PreviewScan> StartPreview() { return nullptr; }

    // Puts back the values the device had when it was opened, before anything was set on it:
    // its own defaults. What it no longer takes keeps its value now, and error names it.
    virtual OptionSetOutcome RestoreDefaults() {
        OptionSetOutcome result;
        result.error = "This scanner's own settings cannot be put back now.";
        return result;
    }
};

} // namespace vellory
