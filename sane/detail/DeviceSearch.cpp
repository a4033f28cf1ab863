#include "sane/detail/DeviceSearch.h"

#include "sane/SaneScannerLibrary.h"
#include "sane/SavedSource.h"
#include "sane/detail/DeviceStatus.h"
#include "sane/detail/SaneCall.h"

#include <sane/sane.h>

#include <algorithm>
#include <set>

namespace vellory {

namespace {

// Vendor and model, then the device name, for every device alike.
std::string Label(const DeviceInfo& info) {
    const std::string product = info.Product();
    return product.empty() ? info.name : product + " (" + info.name + ")";
}

DeviceInfo TestDevice() {
    DeviceInfo info;
    info.name = SaneScannerLibrary::kTestDeviceName;
    info.vendor = "Noname";
    info.model = "frontend-tester";
    info.type = "virtual device"; // as the test backend itself names it
    info.testScanner = true;
    info.label = Label(info);
    return info;
}

DeviceInfo FromSane(const SANE_Device& device) {
    DeviceInfo info;
    info.name = device.name ? device.name : "";
    info.vendor = device.vendor ? device.vendor : "";
    info.model = device.model ? device.model : "";
    info.type = device.type ? device.type : "";
    info.testScanner = info.name == SaneScannerLibrary::kTestDeviceName;
    info.label = Label(info);
    return info;
}

} // namespace

std::vector<DeviceInfo> ListedOnce(std::vector<DeviceInfo> devices) {
    std::set<std::string> names;
    std::erase_if(devices, [&](const DeviceInfo& d) { return !names.insert(d.name).second; });
    return devices;
}

Result<std::vector<DeviceInfo>> DeviceSearch::Run(int started) {
    if (started != SANE_STATUS_GOOD) {
        const std::lock_guard lock(mutex_);
        found_.clear();
        return Failure{StartFailure(static_cast<SANE_Status>(started))};
    }
    const SANE_Device** list = nullptr;
    const SANE_Status listed =
        SaneCall([&] { return sane_get_devices(&list, SANE_FALSE); },
                 [&](SANE_Status answer, double ms) {
                     int count = 0;
                     while (answer == SANE_STATUS_GOOD && list && list[count]) {
                         ++count;
                     }
                     Trace::Line("sane_get_devices: %s, %d devices "
                                 "(%.1f ms)",
                                 sane_strstatus(answer), count, ms);
                 });
    std::vector<DeviceInfo> devices;
    if (listed == SANE_STATUS_GOOD && list) {
        for (const SANE_Device** device = list; *device; ++device) {
            devices.push_back(FromSane(**device));
        }
    }
    // The virtual test scanner is always on offer, so that the program can be tried without
    // hardware, even where the test backend is not configured.
    devices.push_back(TestDevice());
    // A device that more than one backend reports is listed once, as is the test scanner.
    devices = ListedOnce(std::move(devices));
    const std::lock_guard lock(mutex_);
    found_ = devices;
    return devices;
}

DeviceInfo DeviceSearch::Describe(const std::string& name) const {
    if (name == SaneScannerLibrary::kTestDeviceName) {
        return TestDevice();
    }
    {
        const std::lock_guard lock(mutex_);
        for (const DeviceInfo& device : found_) {
            if (device.name == name) {
                return device;
            }
        }
    }
    // Chosen in an earlier run: named as the search named it then.
    if (Result<DeviceInfo> saved = SavedSource::LoadDevice();
        saved && saved->name == name && !saved->Product().empty()) {
        saved->label = Label(*saved);
        return *saved;
    }
    DeviceInfo info;
    info.name = name;
    info.label = name;
    return info;
}

} // namespace vellory
