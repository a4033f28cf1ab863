#pragma once

#include <csignal>

namespace vellory {

// Keeps SIGPIPE from ending the process while the calling thread is inside SANE. The net backend
// writes to its connection without guarding against a server that has gone away (saned's
// connection process ends after some device errors, a network scanner is switched off): the
// write raises SIGPIPE, whose default action kills the program, scanner window, batch and all.
// Within the shield SIGPIPE is blocked for this thread only, so the write fails with EPIPE and
// SANE reports an I/O error; a SIGPIPE that arose meanwhile is taken off before the mask is put
// back. Threads a backend starts inside the shield (the test backend's reader) inherit the block.
// Nests; the process's own handling of SIGPIPE (for its standard output) is untouched.
class SigpipeShield {
public:
    SigpipeShield();
    ~SigpipeShield();
    SigpipeShield(const SigpipeShield&) = delete;
    SigpipeShield& operator=(const SigpipeShield&) = delete;

private:
    sigset_t previous_;
    bool outermost_ = false;
};

} // namespace vellory
