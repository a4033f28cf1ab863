/*
 * Turns a device's usable options into pairs of name and text, and puts such pairs back with one
 * set at a time. Applying goes through Setter, which looks each option up and parses its text
 * against the option list as it stands at that moment, so an earlier set can change what a later
 * one finds. That is why the order of the steps in Apply matters. Pairs that fail are gathered in
 * the order they failed and handed back.
 */
#include "sane/detail/OptionSnapshot.h"

#include "sane/OptionText.h"
#include "sane/ScannerDevice.h"
#include "sane/detail/EdgeOrder.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <optional>

namespace vellory {

namespace {

constexpr const char* kFirst[] = {SANE_NAME_SCAN_SOURCE,       SANE_NAME_SCAN_MODE,
                                  SANE_NAME_BIT_DEPTH,         SANE_NAME_SCAN_RESOLUTION,
                                  SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION};
constexpr const char* kArea[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                                 SANE_NAME_SCAN_BR_Y};

// Setting a SANE button triggers its action instead of storing a value, so a button must neither
// be recorded nor set again.
bool Usable(const DeviceOption& option) {
    return option.active && option.settable && option.type != DeviceOption::Type::Button;
}

// The device's option list, read again only after a set that asks for it.
class Setter {
public:
    // Refused covers text that does not parse as well as a value the device turned down.
    // Unavailable can change once other options are set, so Apply tries again only for that
    // outcome.
    enum class Outcome { Set, Refused, Unavailable };

    explicit Setter(ScannerDevice& device) : device_(device), options_(device.Options()) {}

    // The pointer leads into options_ and is valid only until Set reloads the list.
    const DeviceOption* Find(const std::string& name) const {
        const auto found = std::find_if(options_.begin(), options_.end(),
                                        [&](const DeviceOption& o) { return o.name == name; });
        return found == options_.end() ? nullptr : &*found;
    }

    // Reads the text as the option would take it now, without setting anything. A missing option,
    // text that does not parse or a value without numbers gives nothing.
    std::optional<double> Number(const std::string& name, const std::string& text) const {
        const DeviceOption* option = Find(name);
        if (option == nullptr) {
            return std::nullopt;
        }
        const Result<OptionValue> value = OptionText::Parse(*option, text);
        return value && !value->numbers.empty() ? std::optional(value->numbers.front())
                                                : std::nullopt;
    }

    std::optional<double> Current(const std::string& name) const {
        const DeviceOption* option = Find(name);
        const std::optional<OptionValue> value =
            option && option->active ? device_.GetValue(option->index) : std::nullopt;
        return value && !value->numbers.empty() ? std::optional(value->numbers.front())
                                                : std::nullopt;
    }

    Outcome Set(const std::string& name, const std::string& text) {
        const DeviceOption* option = Find(name);
        if (option == nullptr || !Usable(*option)) {
            return Outcome::Unavailable;
        }
        // A value outside what the option accepts now never reaches the device.
        const Result<OptionValue> value = OptionText::Parse(*option, text);
        if (!value) {
            return Outcome::Refused;
        }
        const OptionSetOutcome result = device_.SetValue(option->index, *value);
        if (result.reloadOptions) {
            // Replacing the list invalidates `option`, so nothing below may use it.
            options_ = device_.Options();
        }
        return result.ok ? Outcome::Set : Outcome::Refused;
    }

private:
    ScannerDevice& device_;
    std::vector<DeviceOption> options_;
};

// Because `name` is a std::string, the search compares characters, not the addresses of the
// literals.
bool IsOneOf(const std::string& name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

OptionTexts OptionSnapshot::Take(ScannerDevice& device) {
    OptionTexts values;
    for (const DeviceOption& option : device.Options()) {
        if (option.name.empty() || !Usable(option)) {
            continue;
        }
        // An option whose value cannot be read is left out, so a later Apply does not touch it.
        if (const std::optional<OptionValue> value = device.GetValue(option.index)) {
            values.emplace_back(option.name, OptionText::Format(option, *value));
        }
    }
    return values;
}

OptionTexts OptionSnapshot::Apply(ScannerDevice& device, const OptionTexts& values) {
    Setter setter(device);
    OptionTexts notSet;
    const auto value = [&](const std::string& name) -> const std::string* {
        const auto found = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == name; });
        return found == values.end() ? nullptr : &found->second;
    };
    // A name that `values` lacks is skipped and does not count as not set.
    const auto set = [&](const std::string& name) {
        if (const std::string* text = value(name);
            text && setter.Set(name, *text) != Setter::Outcome::Set) {
            notSet.emplace_back(name, *text);
        }
    };

    // These get a single try: one that is unavailable here goes straight to notSet, not to the
    // second round.
    for (const char* name : kFirst) {
        set(name);
    }
    // An option another one switches on may come before it in the device's order: what is not
    // there yet gets a second try once the rest are set.
    OptionTexts later;
    for (const auto& [name, text] : values) {
        if (IsOneOf(name, kFirst) || IsOneOf(name, kArea)) {
            continue;
        }
        const Setter::Outcome outcome = setter.Set(name, text);
        if (outcome == Setter::Outcome::Unavailable) {
            later.emplace_back(name, text);
        } else if (outcome == Setter::Outcome::Refused) {
            notSet.emplace_back(name, text);
        }
    }
    for (const auto& [name, text] : later) {
        if (setter.Set(name, text) != Setter::Outcome::Set) {
            notSet.emplace_back(name, text);
        }
    }

    // The order of the corners is settled before any of them is set, by comparing each new near
    // edge with the far edge the device holds now. If only the x axis needs its far edge first,
    // the order becomes br-x, tl-x, tl-y, br-y; if neither does, that of kArea stays.
    std::vector<std::string> area;
    for (const auto& [tl, br] : {std::pair{SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_BR_X},
                                 std::pair{SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_Y}}) {
        const std::string* text = value(tl);
        // Parsed after the source and resolution are set, so the range in force is the new one.
        // Without a usable number on both sides the axis keeps the default order.
        const std::optional<double> corner = text ? setter.Number(tl, *text) : std::nullopt;
        const std::optional<double> current = setter.Current(br);
        if (corner && current && FarEdgeFirst(*corner, *current)) {
            area.emplace_back(br);
        }
    }
    for (const char* name : kArea) {
        if (std::find(area.begin(), area.end(), name) == area.end()) {
            area.emplace_back(name);
        }
    }
    for (const std::string& name : area) {
        set(name);
    }
    return notSet;
}

} // namespace vellory
