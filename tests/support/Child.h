#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vellory::test {

// How a child process ended, with what it reported.
struct ChildEnd {
    bool exited = false; // ended by _exit; `signal` tells otherwise
    int exitStatus = -1;
    int signal = 0; // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string report; // what `work` gave back
};

// Runs `work` in a child process of its own and gives back what it returned. The child never
// returns into the test (it _exits), so GoogleTest's assertions have no effect there: `work`
// reports in its result, and the test checks that. A child still running after `limit` is
// killed (timedOut), so that a hang fails the test rather than stalling the run.
ChildEnd InChild(const std::function<std::string()>& work,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// The tests run as root, who may do anything; the permission cases run as this ordinary user
// (a number without an entry in the password database, as a fresh account would behave).
inline constexpr uid_t kUserId = 64123;
inline constexpr gid_t kUserGroup = 64123;
// The group "users", which the shared-folder cases give the user as a supplementary group.
gid_t UsersGroup();
// Whether this process can become kUserId (it runs as root).
bool CanBecomeUser();

// In a child: becomes kUserId, with kUserGroup as its group and `groups` as its supplementary
// groups, for good (setgroups, setresgid, setresuid). False when that fails.
bool BecomeUser(const std::vector<gid_t>& groups = {});

// In a child: makes every later call of the given system calls fail with `error`, for good (a
// seccomp filter), as a file system without a lock service or one that refuses renames would.
// False when the filter cannot be installed.
bool FailSystemCalls(const std::vector<long>& calls, int error);

// Hands `path`, and everything below it, to kUserId and kUserGroup.
void GiveToUser(const std::string& path);

} // namespace vellory::test
