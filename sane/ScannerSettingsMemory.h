#pragma once

#include "sane/DeviceInfo.h"
#include "sane/OptionTexts.h"

#include <optional>

namespace vellory {

// Where each scanner's settings are kept from one opening to the next: the values its window
// closed with, by the device name SANE gives, with its vendor and model beside them. A scanner
// that comes back under another name (plugged into another USB port: "genesys:libusb:001:007",
// then "genesys:libusb:001:009") finds its values by vendor and model when no name matches.
// Nothing is ever reported: what cannot be read is not remembered.
class ScannerSettingsMemory {
public:
    virtual ~ScannerSettingsMemory() = default;

    // The values remembered for `device`; nullopt when there are none.
    virtual std::optional<OptionTexts> Load(const DeviceInfo& device) = 0;
    // Replaces what is remembered for `device`, and keeps every other scanner's values.
    virtual void Save(const DeviceInfo& device, const OptionTexts& values) = 0;
    // Forgets every scanner's values.
    virtual void Forget() = 0;
};

} // namespace vellory
