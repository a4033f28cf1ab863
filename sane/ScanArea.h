#pragma once

#include "sane/OptionSetOutcome.h"

#include <optional>

namespace vellory {

class ScannerDevice;

// The part of the glass a scan covers, as SANE's well-known options "tl-x", "tl-y", "br-x"
// and "br-y" hold it: top-left and bottom-right corners in the options' own unit (millimetres
// on most devices, pixels on a few).
class ScanArea {
public:
    struct Rect {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    // nullopt unless the device has all four as active, settable numbers with a range.
    static std::optional<ScanArea> Of(ScannerDevice& device);

    // From the options' ranges: what a scan can cover at most.
    const Rect& Whole() const { return whole_; }
    // What the device holds now.
    Rect Current(ScannerDevice& device) const;
    // Sets the four options, the rectangle first kept within Whole() and snapped to the
    // options' steps. Corners go in an order in which the device never holds a top-left corner
    // beyond its bottom-right one, which some backends refuse.
    OptionSetOutcome Set(ScannerDevice& device, const Rect& area) const;

private:
    Rect whole_;
    double stepX_ = 0;
    double stepY_ = 0;
};

} // namespace vellory
