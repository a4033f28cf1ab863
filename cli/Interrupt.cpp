#include "cli/Interrupt.h"

#include "sane/PageRead.h"

#include <atomic>
#include <csignal>

namespace vellory {

namespace {

std::atomic<bool> requested{false};
std::atomic<PageRead*> watched{nullptr};
// Handlers inside the watched read. A SIGINT may land on a thread the scanner backend started,
// so a handler can run beside the main thread while it finishes with the read.
std::atomic<int> inHandler{0};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<PageRead*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    requested.store(true);
    inHandler.fetch_add(1);
    if (PageRead* read = watched.load()) {
        // Only an atomic store and sane_cancel: both allowed in a signal handler.
        read->Cancel();
    }
    inHandler.fetch_sub(1);
}

} // namespace

void Interrupt::Install() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupt::Requested() {
    return requested.load();
}

void Interrupt::Watch(PageRead* read) {
    watched.store(read);
    if (read == nullptr) {
        while (inHandler.load() != 0) {
        }
        return;
    }
    // A Ctrl-C that came just before the read was watched still cancels it.
    if (requested.load()) {
        read->Cancel();
    }
}

} // namespace vellory
