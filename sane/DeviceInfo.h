#pragma once

#include <string>

namespace vellory {

// One scanner as discovery reports it.
struct DeviceInfo {
    std::string name; // what sane_open takes, e.g. "test:0"
    std::string vendor;
    std::string model;
    std::string type; // "flatbed scanner", "virtual device", ...
    // What a chooser shows for it, e.g. "Canon LiDE 300 (genesys:libusb:001:004)"; the
    // frontend-tester reads "Virtual test scanner (test:0)".
    std::string label;
    bool testScanner = false; // the virtual frontend-tester device "test:0"
};

} // namespace vellory
