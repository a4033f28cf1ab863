/*
 * Blocks SIGPIPE for the calling thread while an object lives; the outermost one discards a
 * pending signal before restoring the mask, since unblocking first would deliver it.
 */
#include "sane/detail/SigpipeShield.h"

#include <ctime>
#include <pthread.h>

namespace vellory {

namespace {

sigset_t OnlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

SigpipeShield::SigpipeShield() {
    const sigset_t pipe = OnlySigpipe();
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    // Nested shields find SIGPIPE already blocked and leave the cleanup to the outer one.
    outermost_ = sigismember(&previous_, SIGPIPE) == 0;
}

SigpipeShield::~SigpipeShield() {
    if (!outermost_) {
        return;
    }
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
        const sigset_t pipe = OnlySigpipe();
        const timespec now{};
        // The zero timeout makes this return at once.
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace vellory
