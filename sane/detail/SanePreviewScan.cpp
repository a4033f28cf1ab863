/*
 * Sets up a device for a quick low-resolution picture, reads one page through SanePageRead and
 * puts the options back afterwards. The settings change at construction, not in Run, so the device
 * keeps them for as long as the object lives. Change records the earlier value of each option it
 * manages to set, and the destructor ends the scan before it replays that record backwards.
 */
#include "sane/detail/SanePreviewScan.h"

#include "sane/detail/SaneDevice.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vellory {

namespace {

constexpr double kLowest = 50;
constexpr double kHighest = 75;
constexpr std::size_t kChunk = 64 * 1024;

// The presence test comes first because the others dereference the option; a name the device lacks
// is simply not usable.
bool Usable(const std::optional<DeviceOption>& option) {
    return option && option->active && option->settable && option->IsNumeric() && option->size == 1;
}

} // namespace

double SanePreviewScan::ChooseResolution(const DeviceOption& option) {
    switch (option.constraint) {
    case DeviceOption::Constraint::Range: {
        // A range that leaves out 75 gives its nearer end: 100 to 1200 yields 100.
        double value = std::clamp(kHighest, option.min, option.max);
        // Steps count from the minimum, not from zero: with a range of 50 to 1200 in steps of 20,
        // 75 becomes 50 + floor(25 / 20) * 20 = 70. A quant of zero means no steps and would
        // divide by zero.
        if (option.quant > 0) {
            // The step at or below 75 dpi, unless that falls below the range.
            value = option.min + std::floor((value - option.min) / option.quant) * option.quant;
        }
        return value;
    }
    case DeviceOption::Constraint::WordList: {
        // min_element on an empty list would return end(), which must not be dereferenced.
        if (option.words.empty()) {
            return kHighest;
        }
        std::optional<double> best;
        // The list need not be sorted, so every word is compared.
        for (const double word : option.words) {
            if (word >= kLowest && word <= kHighest && (!best || word > *best)) {
                best = word;
            }
        }
        if (best) {
            return *best;
        }
        // Reached when no word lies within 50 to 75: 100, 200, 300 gives 100. On a tie, such as 40
        // and 110, the earlier entry wins.
        return *std::min_element(option.words.begin(), option.words.end(), [](double a, double b) {
            return std::abs(a - kHighest) < std::abs(b - kHighest);
        });
    }
    default:
        return kHighest;
    }
}

SanePreviewScan::SanePreviewScan(SaneDevice& device)
    : device_(device), read_(device, 1, std::vector<std::uint8_t>(kChunk)) {
    if (const std::optional<DeviceOption> preview = device_.FindOption(SANE_NAME_PREVIEW);
        Usable(preview) && preview->type == DeviceOption::Type::Bool) {
        // Backends may scan faster or skip calibration in preview mode.
        Change(*preview, OptionValue::Bool(true));
    }
    // "x-resolution" and "y-resolution" are active instead of "resolution" on some devices.
    for (const char* name :
         {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION}) {
        const std::optional<DeviceOption> option = device_.FindOption(name);
        if (Usable(option) && option->type != DeviceOption::Type::Bool) {
            const double chosen = ChooseResolution(*option);
            Change(*option, OptionValue::Number(chosen));
            // The first usable name decides what Resolution() reports; where x and y are separate
            // options, that is x.
            if (resolution_ == 0) {
                resolution_ = chosen;
            }
        }
    }
    for (const char* name :
         {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y}) {
        const std::optional<DeviceOption> option = device_.FindOption(name);
        if (Usable(option) && option->constraint == DeviceOption::Constraint::Range) {
            // The names start with "tl-" or "br-", so the first letter tells which corner is
            // meant.
            const bool topLeft = name[0] == 't';
            Change(*option, OptionValue::Number(topLeft ? option->min : option->max));
        }
    }
}

SanePreviewScan::~SanePreviewScan() {
    // The scan ends before the options go back: the device takes them only when idle.
    device_.Cancel();
    // Last change first, so each option goes back under the settings that held when it was
    // changed. Options are found again by name, and one that is no longer there is skipped.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (const std::optional<DeviceOption> option = device_.FindOption(it->first)) {
            device_.SetValue(option->index, it->second);
        }
    }
}

void SanePreviewScan::Change(const DeviceOption& option, const OptionValue& value) {
    const std::optional<OptionValue> before = device_.GetValue(option.index);
    // A value that cannot be read could not be restored, so the option is left alone; one that
    // already matches needs neither a call nor a record.
    if (!before || *before == value) {
        return;
    }
    if (device_.SetValue(option.index, value).ok) {
        saved_.emplace_back(option.name, *before);
    }
}

void SanePreviewScan::Run(const ProgressCallback& progress) {
    read_.Run(progress);
}

std::string SanePreviewScan::Error() const {
    switch (read_.Outcome()) {
    case SanePageRead::ReadEnd::Failed:
        return read_.Error();
    case SanePageRead::ReadEnd::NoDocuments:
    case SanePageRead::ReadEnd::Empty:
        // Both outcomes mean no page came, so a general message stands in where the read left
        // none.
        return read_.Error().empty() ? "The scanner delivered no picture." : read_.Error();
    default:
        return {};
    }
}

} // namespace vellory
