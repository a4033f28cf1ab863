#pragma once

#include "sane/detail/SigpipeShield.h"
#include "trace/Trace.h"

#include <sane/sane.h>

#include <type_traits>
#include <utility>

namespace vellory {

// One call into SANE as every call is made: shielded from SIGPIPE (see SigpipeShield), timed,
// and traced. `call` makes the call; with the trace on, `traceLine` writes its line, given the
// call's answer (none for a call without one) and the milliseconds it took.
template <typename Call, typename TraceLine> auto SaneCall(Call&& call, TraceLine&& traceLine) {
    const SigpipeShield shield;
    const Trace::Clock::time_point start = Trace::Start();
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
        std::forward<Call>(call)();
        if (Trace::On()) {
            std::forward<TraceLine>(traceLine)(Trace::Milliseconds(start));
        }
    } else {
        auto answer = std::forward<Call>(call)();
        if (Trace::On()) {
            std::forward<TraceLine>(traceLine)(answer, Trace::Milliseconds(start));
        }
        return answer;
    }
}

// sane_get_parameters, as both the options and the page read ask it.
inline SANE_Status GetParameters(SANE_Handle handle, SANE_Parameters& parameters) {
    return SaneCall([&] { return sane_get_parameters(handle, &parameters); },
                    [&](SANE_Status answer, double ms) {
                        Trace::Line("sane_get_parameters: %s, format %d, %d x %d pixels, depth %d, "
                                    "%d bytes a line (%.1f ms)",
                                    sane_strstatus(answer), parameters.format,
                                    parameters.pixels_per_line, parameters.lines, parameters.depth,
                                    parameters.bytes_per_line, ms);
                    });
}

} // namespace vellory
