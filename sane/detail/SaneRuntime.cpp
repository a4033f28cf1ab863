#include "sane/detail/SaneRuntime.h"

#include <atomic>

namespace vellory {

namespace {

std::atomic<bool> active{false};

struct Runtime {
    Runtime() {
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
        active = status == SANE_STATUS_GOOD;
    }
    ~Runtime() {
        if (active.exchange(false)) {
            sane_exit();
        }
    }
    SANE_Status status = SANE_STATUS_GOOD;
};

} // namespace

SANE_Status SaneRuntime::Ensure() {
    // A function-local static: initialised once even when discovery runs on a worker thread,
    // and destroyed (sane_exit) when the process ends.
    static Runtime runtime;
    return runtime.status;
}

bool SaneRuntime::Active() {
    return active;
}

} // namespace vellory
