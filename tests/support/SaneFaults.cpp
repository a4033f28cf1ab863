// Faults of a SANE installation that the test backend never shows, preloaded into a program the
// tests start and chosen by its environment:
//   VELLORY_SANE_INIT_FAILS=1         sane_init fails with SANE_STATUS_IO_ERROR, as it does where
//                                     libsane cannot start (no memory, a broken dll.conf chain).
//   VELLORY_SANE_INACTIVE_TEXT_SIZE_0=1
//                                     an inactive text option is described with size 0, as some
//                                     backends describe the text options they switch off.
//   VELLORY_SANE_SCAN_HANGS=1         once a scan has started, sane_read and sane_cancel never
//                                     return, as with a USB scanner that stopped answering, or
//                                     the test backend now and then (sane_cancel joining a reader
//                                     thread it cancelled inside malloc): a cancel that never
//                                     ends.
// Everything else goes to libsane.
#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

bool Wanted(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '1';
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::mutex copiesMutex;
// The changed descriptors, one per option, kept for as long as the process runs: SANE's own stay
// valid until the handle closes, and a caller may hold one that long.
std::map<std::pair<SANE_Handle, SANE_Int>, SANE_Option_Descriptor> copies;

std::atomic<bool> scanStarted{false};

[[noreturn]] void HangForEver() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

} // namespace

extern "C" SANE_Status sane_start(SANE_Handle handle) {
    using Function = SANE_Status (*)(SANE_Handle);
    static const auto next = Next<Function>("sane_start");
    const SANE_Status status = next(handle);
    scanStarted = scanStarted || status == SANE_STATUS_GOOD;
    return status;
}

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                                 SANE_Int* length) {
    if (Wanted("VELLORY_SANE_SCAN_HANGS")) {
        HangForEver();
    }
    using Function = SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    static const auto next = Next<Function>("sane_read");
    return next(handle, data, maxLength, length);
}

extern "C" void sane_cancel(SANE_Handle handle) {
    if (scanStarted && Wanted("VELLORY_SANE_SCAN_HANGS")) {
        HangForEver();
    }
    using Function = void (*)(SANE_Handle);
    static const auto next = Next<Function>("sane_cancel");
    next(handle);
}

extern "C" SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback authorize) {
    if (Wanted("VELLORY_SANE_INIT_FAILS")) {
        if (version != nullptr) {
            *version = 0;
        }
        return SANE_STATUS_IO_ERROR;
    }
    using Function = SANE_Status (*)(SANE_Int*, SANE_Auth_Callback);
    static const auto next = Next<Function>("sane_init");
    return next(version, authorize);
}

extern "C" const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle handle,
                                                                    SANE_Int option) {
    using Function = const SANE_Option_Descriptor* (*)(SANE_Handle, SANE_Int);
    static const auto next = Next<Function>("sane_get_option_descriptor");
    const SANE_Option_Descriptor* descriptor = next(handle, option);
    if (descriptor == nullptr || descriptor->type != SANE_TYPE_STRING ||
        SANE_OPTION_IS_ACTIVE(descriptor->cap) || !Wanted("VELLORY_SANE_INACTIVE_TEXT_SIZE_0")) {
        return descriptor;
    }
    const std::lock_guard lock(copiesMutex);
    SANE_Option_Descriptor& copy = copies[{handle, option}];
    copy = *descriptor;
    copy.size = 0;
    return &copy;
}
