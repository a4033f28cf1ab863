#pragma once

#include "base/Result.h"
#include "sane/Credentials.h"
#include "sane/DeviceInfo.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellory {

class SaneDevice;
class ScannerWindows;

// Opens devices with the user's help where a backend asks for a user name and password: each
// request goes to the windows as the try it is, and a device that refuses the answer is opened
// again, with the question asked again, up to kAttempts times in all. While it lives it answers
// every such request of SANE's.
class DeviceOpener {
public:
    // Tries at a user name and password for a device being opened, as ssh gives.
    static constexpr int kAttempts = 3;

    explicit DeviceOpener(ScannerWindows& windows);
    ~DeviceOpener();
    DeviceOpener(const DeviceOpener&) = delete;
    DeviceOpener& operator=(const DeviceOpener&) = delete;

    // The device, or why it did not open: SANE's text for its status, with the status as code.
    Result<std::unique_ptr<SaneDevice>> Open(const DeviceInfo& device);

private:
    std::optional<Credentials> Ask(const std::string& resource);

    ScannerWindows& windows_;
    // The try of the device being opened (0 while none is), whether that try asked and whether
    // the user cancelled, and the user name typed last for each resource, offered again for the
    // rest of the run. Backends may ask on other threads.
    std::mutex mutex_;
    int attempt_ = 0;
    bool asked_ = false;
    bool cancelled_ = false;
    std::map<std::string, std::string> usersTyped_;
};

} // namespace vellory
