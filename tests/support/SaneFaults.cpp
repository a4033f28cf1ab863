// Faults of a SANE installation that the test backend never shows, preloaded into a program the
// tests start and chosen by its environment:
//   VELLORY_SANE_INIT_FAILS=1         sane_init fails with SANE_STATUS_IO_ERROR, as it does where
//                                     libsane cannot start (no memory, a broken dll.conf chain).
//   VELLORY_SANE_INACTIVE_TEXT_SIZE_0=1
//                                     an inactive text option is described with size 0, as some
//                                     backends describe the text options they switch off.
// Everything else goes to libsane.
#include <sane/sane.h>

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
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

} // namespace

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
