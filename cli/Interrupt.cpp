#include "cli/Interrupt.h"

#include "files/StagingFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vellory {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> first{0};
int wakeUp[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free);

// Ends the process by `signal` with its default action, from whichever thread calls it.
[[noreturn]] void DieBy(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // raise() aims at this thread alone, so no other thread's sigwait can take the signal.
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // not reached: the default action of all three ends the process
}

void Note(int signal) {
    int none = 0;
    if (!first.compare_exchange_strong(none, signal)) {
        // The second one ends the process at once, without the page being written as a staging
        // file left behind.
        RemoveOwnStagingFiles();
        DieBy(signal);
    }
    const char byte = 1;
    if (wakeUp[1] >= 0 && ::write(wakeUp[1], &byte, 1) < 0) {
        // A full pipe is already readable.
    }
}

// Only reached where a signal gets past the mask: a thread that unblocked it on its own (none of
// ours does). Lock-free atomics and async-signal-safe calls only.
extern "C" void OnSignal(int signal) {
    const int saved = errno;
    Note(signal);
    errno = saved;
}

void WaitForSignals(sigset_t set) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0) {
            Note(signal);
        }
    }
}

} // namespace

void Interrupt::Install() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        // A handler of our own rather than the default, so that the staging-file cleanup
        // (RemoveStagingFilesOnSignals) leaves these signals to us.
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
        sigaddset(&handled, signal);
    }
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
    }
    ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    try {
        std::thread(WaitForSignals, handled).detach();
    } catch (const std::system_error&) {
        // No thread to take them: the handler does, on whichever thread they land, and
        // SA_RESTART keeps most calls from seeing EINTR.
        ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
    }
}

bool Interrupt::Requested() {
    return first.load() != 0;
}

int Interrupt::Signal() {
    return first.load();
}

int Interrupt::Descriptor() {
    return wakeUp[0];
}

void Interrupt::DieIfRequested() {
    const int signal = first.load();
    if (signal == 0) {
        return;
    }
    std::fflush(nullptr);
    DieBy(signal);
}

} // namespace vellory
