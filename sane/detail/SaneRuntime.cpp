#include "sane/detail/SaneRuntime.h"

#include <sane/sane.h>

#include <atomic>
#include <mutex>

namespace vellory {

namespace {

std::atomic<bool> active{false};

struct Runtime {
    Runtime() {
        SANE_Int version = 0;
        active = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    ~Runtime() {
        if (active.exchange(false)) {
            sane_exit();
        }
    }
};

} // namespace

void SaneRuntime::Ensure() {
    // A function-local static: initialised once even when discovery runs on a worker thread,
    // and destroyed (sane_exit) when the process ends.
    static Runtime runtime;
}

bool SaneRuntime::Active() {
    return active;
}

} // namespace vellory
