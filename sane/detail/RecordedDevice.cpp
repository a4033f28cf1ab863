/*
 * Answers option queries from lists filled once in the constructor, while the info and the scan
 * parameters still come from the live device, which must therefore outlive this object. Every
 * setter returns the same refusal without reaching the device. When no options were recorded the
 * lists stay empty, and each lookup finds nothing.
 */
#include "sane/detail/RecordedDevice.h"

#include "sane/OptionText.h"
#include "sane/detail/SaneDevice.h"

#include <algorithm>

namespace vellory {

namespace {

OptionSetOutcome Refused() {
    OptionSetOutcome result;
    result.error = "Options cannot change while the feeder is scanning; they can once the "
                   "scanner window waits for Scan again.";
    return result;
}

} // namespace

RecordedDevice::RecordedDevice(SaneDevice& device, bool withOptions)
    : device_(device), feeder_(device.IsFeeder()), xResolution_(device.XResolution()),
      yResolution_(device.YResolution()) {
    // Only a feeder's run outlasts its first page, and only then do windows see this view. Over
    // a network each value read is a round trip: where no window looks, none is read.
    if (feeder_ && withOptions) {
        options_ = device.Options();
        values_.reserve(options_.size());
        for (const DeviceOption& option : options_) {
            // A value that could not be read is stored as an empty entry, which keeps values_ in
            // step with options_.
            values_.push_back(device.GetValue(option.index));
        }
    }
}

DeviceInfo RecordedDevice::Info() const {
    return device_.Info();
}

const DeviceOption* RecordedDevice::ByIndex(int index) const {
    const auto found = std::find_if(options_.begin(), options_.end(),
                                    [&](const DeviceOption& o) { return o.index == index; });
    return found == options_.end() ? nullptr : &*found;
}

std::optional<DeviceOption> RecordedDevice::FindOption(const std::string& name) {
    const auto found = std::find_if(options_.begin(), options_.end(), [&](const DeviceOption& o) {
        // Options may lack a name, so an empty name must not match the first of those.
        return !name.empty() && o.name == name;
    });
    return found == options_.end() ? std::nullopt : std::optional<DeviceOption>(*found);
}

std::optional<OptionValue> RecordedDevice::GetValue(int index) {
    const DeviceOption* option = ByIndex(index);
    // An option's index need not be its position: if the recorded indexes are 1, 3 and 5, index 3
    // is found at position 1 and reads values_[1].
    return option ? values_[static_cast<std::size_t>(option - options_.data())] : std::nullopt;
}

std::optional<std::string> RecordedDevice::GetText(int index) {
    const DeviceOption* option = ByIndex(index);
    const std::optional<OptionValue> value = GetValue(index);
    if (!option || !value) {
        return std::nullopt;
    }
    return OptionText::Format(*option, *value);
}

OptionSetOutcome RecordedDevice::SetValue(int, const OptionValue&) {
    return Refused();
}

OptionSetOutcome RecordedDevice::SetAutomatic(int) {
    return Refused();
}

OptionSetOutcome RecordedDevice::SetText(const std::string&, const std::string&) {
    return Refused();
}

ScanParameters RecordedDevice::Parameters() {
    return device_.Parameters();
}

} // namespace vellory
