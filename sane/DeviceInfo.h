#pragma once

#include <string>

namespace vellory {

// One scanner as discovery reports it.
struct DeviceInfo {
    std::string name; // what sane_open takes, e.g. "test:0"
    std::string vendor;
    std::string model;
    std::string type; // "flatbed scanner", "virtual device", ...
    // What a chooser shows for it: vendor and model, then the name, e.g. "Canon LiDE 300
    // (genesys:libusb:001:004)" or "Noname frontend-tester (test:0)".
    std::string label;
    bool testScanner = false; // the virtual frontend-tester device "test:0"

    // Vendor and model as one name, e.g. "Canon LiDE 300"; empty when SANE gives neither.
    std::string Product() const {
        return vendor.empty() || model.empty() ? vendor + model : vendor + " " + model;
    }
};

} // namespace vellory
