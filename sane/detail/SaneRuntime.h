#pragma once

#include <sane/sane.h>

namespace vellory {

// sane_init once, when first needed, and sane_exit when the process ends.
class SaneRuntime {
public:
    // What sane_init answered at its one call. Anything but SANE_STATUS_GOOD means SANE did not
    // start: no other SANE call may be made.
    static SANE_Status Ensure();
    // False once sane_exit has run (static destruction): handles must not be touched then.
    static bool Active();
};

} // namespace vellory
