#pragma once

#include "sane/PageRead.h"

#include <string>

namespace vellory {

// A scan of the whole glass at a low resolution, for the scanner window to show before the
// user scans; never a page of the batch. ScannerDevice::StartPreview sets the device up for it;
// the window runs it as it runs a page (Cancel stops it) and takes the picture from Display().
// Once it is destroyed the device holds the user's own settings again.
class PreviewScan : public PageRead {
public:
    // The resolution it scans at, in dpi; 0 when the device has no resolution option.
    virtual double Resolution() const = 0;
    // After Run: why it gave no picture; empty when it gave one or was cancelled.
    virtual std::string Error() const = 0;
};

} // namespace vellory
