#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vellory::test {

// Child processes racing each other while a test watches what they do. Each child is waited
// for and its exit status kept: a writer that crashes must fail the test, not merely end early.
// Children still running when the object goes are killed.
class Racers {
public:
    Racers() = default;
    Racers(const Racers&) = delete;
    Racers& operator=(const Racers&) = delete;
    ~Racers();

    // Runs `work` in a new child process, which exits with status 0 after it. False when no
    // process could be made.
    bool Start(const std::function<void()>& work);

    // Calls `look` until every child has ended, for at most `limit`; false when they had to be
    // killed then.
    bool WatchUntilEnded(std::chrono::milliseconds limit, const std::function<void()>& look);

    // "" when every child exited with status 0; else how each other one ended.
    std::string Failures() const;

private:
    struct Racer {
        pid_t pid;
        std::optional<int> status;
    };

    // Keeps the status of every child that has ended; true when all have.
    bool Reap();
    void Kill();

    std::vector<Racer> racers_;
};

} // namespace vellory::test
