#pragma once

#include "base/Result.h"
#include "sane/DeviceInfo.h"

#include <mutex>
#include <string>
#include <vector>

namespace vellory {

// Discovery, as Select Source and `vellory-scan -L` run it, and the devices it last found, by
// which devices are named. Every device is labelled alike and listed once, however many backends
// report it.
// Each device once, in the order first reported, as discovery lists them.
std::vector<DeviceInfo> ListedOnce(std::vector<DeviceInfo> devices);

class DeviceSearch {
public:
    // Every device found, the virtual test scanner always among them, in the order in which a
    // run without a chosen device tries them; or why SANE could not start (`started`, SANE's
    // answer to sane_init), when not even the test scanner can be opened. Takes seconds with
    // real backends; may run on a thread of its own.
    Result<std::vector<DeviceInfo>> Run(int started);
    // What is known of a device by its name: the last search's details, else those saved with
    // the chosen source, else the name alone.
    DeviceInfo Describe(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<DeviceInfo> found_;
};

} // namespace vellory
