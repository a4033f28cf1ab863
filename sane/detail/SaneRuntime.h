#pragma once

namespace vellory {

// sane_init once, when first needed, and sane_exit when the process ends.
class SaneRuntime {
public:
    static void Ensure();
    // False once sane_exit has run (static destruction): handles must not be touched then.
    static bool Active();
};

} // namespace vellory
