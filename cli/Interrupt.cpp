#include "cli/Interrupt.h"

#include "files/StagingFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vellory {

namespace {

std::atomic<bool> requested{false};
int wakeUp[2] = {-1, -1};

static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    // Lock-free atomics and async-signal-safe calls, nothing else: the handler may interrupt any
    // code, on any thread that has SIGINT unblocked (a backend's own thread among them).
    const int saved = errno;
    if (requested.exchange(true)) {
        // The second Ctrl-C ends the process the default way, without the page being written
        // as a staging file left behind. SIGINT stays blocked until the handler returns.
        RemoveOwnStagingFiles();
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        errno = saved;
        return;
    }
    const char byte = 1;
    if (wakeUp[1] >= 0 && ::write(wakeUp[1], &byte, 1) < 0) {
        // A full pipe is already readable.
    }
    errno = saved;
}

} // namespace

void Interrupt::Install() {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        return;
    }
    // Without the pipe the flag alone still ends the batch, and EINTR still wakes the main
    // thread when the signal lands there.
    if (wakeUp[0] < 0 && ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupt::Requested() {
    return requested.load();
}

int Interrupt::Descriptor() {
    return wakeUp[0];
}

void Interrupt::DieIfRequested() {
    if (!Requested()) {
        return;
    }
    std::fflush(nullptr);
    ::signal(SIGINT, SIG_DFL);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    ::raise(SIGINT);
}

} // namespace vellory
