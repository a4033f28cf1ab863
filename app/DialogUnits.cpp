/*
 * Scales dialog units to pixels from two font measures and rounds each result. Objects are not
 * modified by these methods: widening yields a new one with the same height.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace vellory {

namespace {
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;
} // namespace

// The division is done in floating point: an alphabet 390 pixels wide gives 7.5, where integers
// would give 7.
DialogUnits::DialogUnits(const QFontMetrics& metrics)
    : DialogUnits(metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) /
                      static_cast<double>(kAlphabetLength),
                  metrics.height()) {}

DialogUnits::DialogUnits(double averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth), charHeight_(charHeight) {}

int DialogUnits::X(int units) const {
    return static_cast<int>(std::lround(units * averageCharWidth_ / 4.0));
}

int DialogUnits::Y(int units) const {
    return static_cast<int>(std::lround(units * charHeight_ / 8.0));
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

QSize DialogUnits::Size(int cx, int cy) const {
    return QSize(X(cx), Y(cy));
}

DialogUnits DialogUnits::WidenedToFit(int units, int pixels) const {
    // Zero or negative units cannot be made to fit by widening, and zero would be a divisor below.
    if (units <= 0 || X(units) >= pixels) {
        return *this;
    }
    // Just above the smallest width whose rounding gives `pixels`: lround(units * w / 4) rounds
    // pixels - 0.5 up, and the margin keeps floating-point error from rounding it down.
    const double needed = (pixels - 0.49) * 4.0 / units;
    // For 50 units at width 6, X gives 75. To fit 90 pixels, needed is 89.51 * 4 / 50 = 7.1608,
    // and X then rounds 89.51 to 90.
    return DialogUnits(std::max(averageCharWidth_, needed), charHeight_);
}

} // namespace vellory
