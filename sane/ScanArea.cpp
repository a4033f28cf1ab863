/*
 * Turns the four SANE corner options of a device into one rectangle that can be read and set as a
 * whole. Of checks the options and takes the outer bounds and step sizes from their ranges. Set
 * fits a wanted rectangle to these, reads the corners the device holds now, and uses them to
 * choose the order of the writes. The device is passed to each call and not kept, so the bounds
 * and steps stay those found by Of.
 */
#include "sane/ScanArea.h"

#include "sane/ScannerDevice.h"
#include "sane/detail/EdgeOrder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vellory {

namespace {

// The order matters: Of pairs entries 0 and 2 for the horizontal axis, 1 and 3 for the vertical
// one.
constexpr std::array<const char*, 4> kNames = {"tl-x", "tl-y", "br-x", "br-y"};

// Steps count from low, not from zero. With a range of 0 to 215 and a step of 10, 214 becomes 210,
// while 215 rounds up to 220 and is cut back to 215. A step of 0 leaves the value merely clamped.
double Snap(double value, double low, double high, double step) {
    value = std::clamp(value, low, high);
    if (step > 0) {
        value = std::min(high, low + std::round((value - low) / step) * step);
    }
    return value;
}

double Number(ScannerDevice& device, const char* name, double fallback) {
    const std::optional<DeviceOption> option = device.FindOption(name);
    if (!option) {
        return fallback;
    }
    const std::optional<OptionValue> value = device.GetValue(option->index);
    return value && !value->numbers.empty() ? value->numbers.front() : fallback;
}

OptionSetOutcome SetNumber(ScannerDevice& device, const char* name, double value) {
    const std::optional<DeviceOption> option = device.FindOption(name);
    if (!option) {
        OptionSetOutcome result;
        result.error = std::string("The scanner has no option \"") + name + "\".";
        return result;
    }
    return device.SetValue(option->index, OptionValue::Number(value));
}

} // namespace

std::optional<ScanArea> ScanArea::Of(ScannerDevice& device) {
    std::array<DeviceOption, 4> options;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const std::optional<DeviceOption> option = device.FindOption(kNames[i]);
        if (!option || !option->active || !option->settable || option->size != 1 ||
            (option->type != DeviceOption::Type::Int &&
             option->type != DeviceOption::Type::Fixed) ||
            option->constraint != DeviceOption::Constraint::Range) {
            return std::nullopt;
        }
        options[i] = *option;
    }
    ScanArea area;
    // The ranges of both corners are joined: 0 to 210 and 5 to 216 give 0 to 216.
    area.whole_ = {
        std::min(options[0].min, options[2].min), std::min(options[1].min, options[3].min),
        std::max(options[0].max, options[2].max), std::max(options[1].max, options[3].max)};
    if (area.whole_.right <= area.whole_.left || area.whole_.bottom <= area.whole_.top) {
        return std::nullopt;
    }
    area.stepX_ = std::max(options[0].quant, options[2].quant);
    area.stepY_ = std::max(options[1].quant, options[3].quant);
    return area;
}

ScanArea::Rect ScanArea::Current(ScannerDevice& device) const {
    return {Number(device, "tl-x", whole_.left), Number(device, "tl-y", whole_.top),
            Number(device, "br-x", whole_.right), Number(device, "br-y", whole_.bottom)};
}

OptionSetOutcome ScanArea::Set(ScannerDevice& device, const Rect& wanted) const {
    // Corners given in reverse are put in order here, before snapping.
    Rect area{Snap(std::min(wanted.left, wanted.right), whole_.left, whole_.right, stepX_),
              Snap(std::min(wanted.top, wanted.bottom), whole_.top, whole_.bottom, stepY_),
              Snap(std::max(wanted.left, wanted.right), whole_.left, whole_.right, stepX_),
              Snap(std::max(wanted.top, wanted.bottom), whole_.top, whole_.bottom, stepY_)};
    const Rect now = Current(device);
    OptionSetOutcome total;
    total.ok = true;
    // After the first refusal the remaining edges are skipped, but those already set stay set. The
    // reload and inexact flags add up over all the writes made.
    const auto set = [&](const char* name, double value) {
        if (!total.ok) {
            return;
        }
        const OptionSetOutcome result = SetNumber(device, name, value);
        total.ok = result.ok;
        total.error = result.error;
        total.reloadOptions |= result.reloadOptions;
        total.reloadParameters |= result.reloadParameters;
        total.inexact |= result.inexact;
    };
    // Moving from 0–50 to 100–200, writing the left edge first would put it at 100, beyond the
    // right edge still at 50.
    if (FarEdgeFirst(area.left, now.right)) {
        set("br-x", area.right);
        set("tl-x", area.left);
    } else {
        set("tl-x", area.left);
        set("br-x", area.right);
    }
    if (FarEdgeFirst(area.top, now.bottom)) {
        set("br-y", area.bottom);
        set("tl-y", area.top);
    } else {
        set("tl-y", area.top);
        set("br-y", area.bottom);
    }
    return total;
}

} // namespace vellory
