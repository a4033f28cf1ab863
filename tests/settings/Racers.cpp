/*
 * Forks children that run a test's work at the same time, and collects how they ended. Start
 * records a child, WatchUntilEnded polls with Reap until all have a status or the limit passes,
 * and Failures turns the statuses into text. An empty status means the child has not been waited
 * for, and both Reap and Kill rely on that to leave finished children alone.
 */
#include "tests/settings/Racers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vellory::test {

Racers::~Racers() {
    Kill();
}

bool Racers::Start(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves by _exit, so it neither returns into the test runner nor runs exit
        // handlers and flushes buffers copied from the parent.
        work();
        ::_exit(0);
    }
    if (pid < 0) {
        return false;
    }
    racers_.push_back({pid, std::nullopt});
    return true;
}

bool Racers::WatchUntilEnded(std::chrono::milliseconds limit, const std::function<void()>& look) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Reap comes first, so `look` is not called once all have ended. The limit is checked between
    // looks; a slow `look` can overrun it.
    while (!Reap()) {
        if (std::chrono::steady_clock::now() > end) {
            Kill();
            return false;
        }
        look();
    }
    return true;
}

std::string Racers::Failures() const {
    std::string failures;
    for (const Racer& r : racers_) {
        const std::string child = "child " + std::to_string(r.pid);
        if (!r.status) {
            failures += child + " was not waited for; ";
        } else if (WIFSIGNALED(*r.status)) {
            failures += child + " died of signal " + std::to_string(WTERMSIG(*r.status)) + "; ";
        } else if (!WIFEXITED(*r.status) || WEXITSTATUS(*r.status) != 0) {
            failures += child + " exited with " + std::to_string(WEXITSTATUS(*r.status)) + "; ";
        }
    }
    return failures;
}

bool Racers::Reap() {
    bool all = true;
    for (Racer& r : racers_) {
        int status = 0;
        // WNOHANG makes waitpid return 0 for a child still running. A reaped pid is not asked
        // about again, as the system may reuse it.
        if (!r.status && ::waitpid(r.pid, &status, WNOHANG) == r.pid) {
            r.status = status;
        }
        all = all && r.status;
    }
    return all;
}

void Racers::Kill() {
    for (Racer& r : racers_) {
        if (!r.status) {
            ::kill(r.pid, SIGKILL);
            int status = 0;
            // The blocking wait after SIGKILL collects the child, so no zombie is left, and
            // records the signal for Failures.
            if (::waitpid(r.pid, &status, 0) == r.pid) {
                r.status = status;
            }
        }
    }
}

} // namespace vellory::test
