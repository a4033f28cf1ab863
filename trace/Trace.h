#pragma once

#include <atomic>
#include <chrono>

namespace vellory {

// The debug trace: lines on standard error that say what the program asked of SANE and what the
// batch did, for a user to send with a bug report. Off unless VELLORY_DEBUG=1 is in the
// environment at start (or Enable is called, for vellory-scan's --debug); when off, a trace point
// costs one relaxed load of a bool.
class Trace {
public:
    using Clock = std::chrono::steady_clock;

    static bool On() { return on_.load(std::memory_order_relaxed); }
    static void Enable() { on_.store(true, std::memory_order_relaxed); }

    // One line, "vellory: " and the printf-formatted text; whole even where threads trace at once.
    static void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The time a traced call starts, read only when tracing is on; Milliseconds gives the
    // duration its line states.
    static Clock::time_point Start() { return On() ? Clock::now() : Clock::time_point(); }
    static double Milliseconds(Clock::time_point start);

private:
    static std::atomic<bool> on_;
};

} // namespace vellory
