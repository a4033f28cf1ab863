#pragma once

#include "sane/ScannerDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace vellory {

class SaneDevice;

// The open device as a press of Scan left it: whether its source is a feeder, its resolutions
// and, for a feeder whose windows look at them between sheets (`withOptions`), every option with
// its value. Read once while the device is idle and kept for every page that press starts,
// since a feeder run stays active on the device from its first sheet to its last and many
// backends (gt68xx, mustek_usb2, p5, rts8891, canon) refuse option calls while a scan is active.
// As a ScannerDevice it is the read-only view that windows get between sheets: options come from
// the record, and setting one fails.
class RecordedDevice : public ScannerDevice {
public:
    RecordedDevice(SaneDevice& device, bool withOptions);

    double XResolution() const { return xResolution_; }
    double YResolution() const { return yResolution_; }

    DeviceInfo Info() const override;
    std::vector<DeviceOption> Options() override { return options_; }
    std::optional<DeviceOption> FindOption(const std::string& name) override;
    std::optional<OptionValue> GetValue(int index) override;
    std::optional<std::string> GetText(int index) override;
    OptionSetOutcome SetValue(int index, const OptionValue& value) override;
    OptionSetOutcome SetAutomatic(int index) override;
    OptionSetOutcome SetText(const std::string& name, const std::string& text) override;
    // The device's own answer: SANE allows sane_get_parameters while a scan is active.
    ScanParameters Parameters() override;
    bool IsFeeder() override { return feeder_; }

private:
    const DeviceOption* ByIndex(int index) const;

    SaneDevice& device_;
    bool feeder_ = false;
    double xResolution_ = 0;
    double yResolution_ = 0;
    std::vector<DeviceOption> options_;
    std::vector<std::optional<OptionValue>> values_; // one for each of options_
};

} // namespace vellory
