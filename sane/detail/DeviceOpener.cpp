#include "sane/detail/DeviceOpener.h"

#include "sane/ScannerWindows.h"
#include "sane/detail/SaneDevice.h"
#include "sane/detail/SaneRuntime.h"
#include "trace/Trace.h"

#include <algorithm>

namespace vellory {

DeviceOpener::DeviceOpener(ScannerWindows& windows) : windows_(windows) {
    SaneRuntime::SetAuthorizer([this](const std::string& resource) { return Ask(resource); });
}

DeviceOpener::~DeviceOpener() {
    SaneRuntime::SetAuthorizer({});
}

std::optional<Credentials> DeviceOpener::Ask(const std::string& resource) {
    CredentialsRequest request{resource, {}, 1, kAttempts};
    {
        const std::lock_guard lock(mutex_);
        if (const auto typed = usersTyped_.find(resource); typed != usersTyped_.end()) {
            request.user = typed->second;
        }
        request.attempt = std::max(attempt_, 1);
        asked_ = true;
    }
    // Not under the lock: the answer may take the user a while, on another thread's dialog.
    std::optional<Credentials> answer = windows_.AskCredentials(request);
    const std::lock_guard lock(mutex_);
    if (answer) {
        usersTyped_[resource] = answer->user;
    } else {
        cancelled_ = true;
    }
    return answer;
}

Result<std::unique_ptr<SaneDevice>> DeviceOpener::Open(const DeviceInfo& device) {
    for (int attempt = 1;; ++attempt) {
        {
            const std::lock_guard lock(mutex_);
            attempt_ = attempt;
            asked_ = false;
            cancelled_ = false;
        }
        Result<std::unique_ptr<SaneDevice>> opened = SaneDevice::Open(device);
        const std::lock_guard lock(mutex_);
        attempt_ = 0;
        // An answer refused is asked again; a question cancelled (or none asked: the device
        // refuses this user whatever is typed) is not.
        if (opened || opened.Code() != SANE_STATUS_ACCESS_DENIED || !asked_ || cancelled_ ||
            attempt == kAttempts) {
            return opened;
        }
        if (Trace::On()) {
            Trace::Line("sane_open(\"%s\"): access refused, try %d of %d", device.name.c_str(),
                        attempt, kAttempts);
        }
    }
}

} // namespace vellory
