#pragma once

#include "sane/DeviceOption.h"
#include "sane/OptionValue.h"
#include "sane/PreviewScan.h"
#include "sane/detail/SanePageRead.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellory {

class SaneDevice;

// The preview on a SANE device: SANE's "preview" option on where the device has it, the whole
// area of "tl-x" .. "br-y", and a low resolution; the user's values of each option it changes
// are put back, in reverse order, when it goes.
class SanePreviewScan : public PreviewScan {
public:
    explicit SanePreviewScan(SaneDevice& device);
    ~SanePreviewScan() override;
    SanePreviewScan(const SanePreviewScan&) = delete;
    SanePreviewScan& operator=(const SanePreviewScan&) = delete;

    void Run(const ProgressCallback& progress) override;
    void Cancel() override { read_.Cancel(); }
    ReadProgress Progress() const override { return read_.Progress(); }
    std::optional<DisplayImage> Display(int maxWidth, int maxHeight) const override {
        return read_.Display(maxWidth, maxHeight);
    }
    double Resolution() const override { return resolution_; }
    std::string Error() const override;

    // Of what the resolution option accepts: the highest value from 50 to 75 dpi, else the
    // one nearest to 75 dpi. Enough to recognise the page and to place the area on it.
    static double ChooseResolution(const DeviceOption& option);

private:
    // Remembers the option's value, then sets it; an option the device lacks or refuses is
    // left as it is: the preview then shows a little more or less.
    void Change(const DeviceOption& option, const OptionValue& value);

    SaneDevice& device_;
    std::vector<std::pair<std::string, OptionValue>> saved_; // in the order they were changed
    double resolution_ = 0;
    SanePageRead read_;
};

} // namespace vellory
