/*
 * Runs test work in a forked child and gives the parent its report and the way it ended. Other
 * functions here drop root or make chosen system calls fail; a process cannot undo either, so they
 * belong inside the child's work. GiveToUser comes before that, while the process may still change
 * owners.
 */
#include "tests/support/Child.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellory::test {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#else
// Zero marks an architecture without a filter, for which FailSystemCalls returns false.
constexpr std::uint32_t kAuditArch = 0;
#endif

// A pipe may take only part of the text, hence the loop. On an error the rest is dropped, and the
// reader sees a shortened report.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

// The pipe is read to its end before waitpid: a child with a report larger than the pipe's buffer
// would otherwise block in write while the parent waited for its exit.
ChildEnd InChild(const std::function<std::string()>& work, std::chrono::milliseconds limit) {
    ChildEnd end;
    int fds[2];
    if (::pipe(fds) != 0) {
        end.report = "(no pipe)";
        return end;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        WriteAll(fds[1], work());
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        end.report = "(no child)";
        return end;
    }
    // One deadline covers the whole run, so a child that keeps writing cannot extend it. The cast
    // below rounds down: 0.4 ms left becomes 0 and counts as timed out.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        // Nothing is ready after a timeout or an interrupted poll; the next round works out the
        // time left again. A hangup without data does set revents, and the read then returns 0.
        if (ready.revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        end.report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        end.exited = true;
        end.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

gid_t UsersGroup() {
    const group* users = ::getgrnam("users");
    return users != nullptr ? users->gr_gid : 100;
}

bool CanBecomeUser() {
    return ::geteuid() == 0;
}

// The order matters: groups and group ids must change while the process is still root. Setting the
// real, effective and saved ids together leaves no way back.
bool BecomeUser(const std::vector<gid_t>& groups) {
    return ::setgroups(groups.size(), groups.data()) == 0 &&
           ::setresgid(kUserGroup, kUserGroup, kUserGroup) == 0 &&
           ::setresuid(kUserId, kUserId, kUserId) == 0;
}

// The filter allows everything on another architecture, where call numbers differ. Each listed
// call adds a compare and a return: a match falls through to the error, a mismatch skips one
// instruction to the next compare. Two calls give 4 + 2 * 2 + 1 = 9 instructions.
bool FailSystemCalls(const std::vector<long>& calls, int error) {
    if (kAuditArch == 0) {
        return false;
    }
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without no_new_privs the kernel refuses a filter from a process lacking CAP_SYS_ADMIN, such
    // as one that has dropped root.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

void GiveToUser(const std::string& path) {
    // A file left root's would make the user's case fail for a reason of the fixture's.
    const auto give = [](const char* file) {
        // lchown changes a symbolic link itself, not the file it points to.
        if (::lchown(file, kUserId, kUserGroup) != 0) {
            std::fprintf(stderr, "cannot give %s to the test user: %s\n", file,
                         std::strerror(errno));
        }
    };
    give(path.c_str());
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        give(entry.path().c_str());
    }
}

} // namespace vellory::test
