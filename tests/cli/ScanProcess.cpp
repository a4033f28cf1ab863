#include "tests/cli/ScanProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vellory::test {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> variables;
    const auto add = [&](const std::string& entry) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            variables[entry.substr(0, equals)] = entry;
        }
    };
    for (char** entry = environ; *entry; ++entry) {
        add(*entry);
    }
    // The device's reader thread must not be cancelled inside malloc: see
    // tests/support/DeferredCancel.cpp.
    add("LD_PRELOAD=" VELLORY_DEFERRED_CANCEL_LIBRARY);
#ifdef VELLORY_CHILD_LSAN_SUPPRESSIONS
    // Sanitizer builds: the child's leak check needs full stacks to tell a SANE backend's
    // thread from our own code (see tests/cli/lsan.supp). ASan refuses to start when another
    // library is loaded ahead of its runtime, as the preloaded one is; that check is turned off.
    const char* asan = std::getenv("ASAN_OPTIONS");
    add(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
        ":fast_unwind_on_malloc=0:verify_asan_link_order=0");
    add("LSAN_OPTIONS=suppressions=" VELLORY_CHILD_LSAN_SUPPRESSIONS ":print_suppressions=0");
#endif
    for (const std::string& entry : overrides) {
        add(entry);
    }
    std::vector<std::string> result;
    for (const auto& [name, entry] : variables) {
        result.push_back(entry);
    }
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ScanProcess::Result ScanProcess::Run(const Options& options) {
    std::vector<std::string> arguments = {options.program.empty() ? VELLORY_SCAN_BINARY
                                                                  : options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> overrides = options.environment;
    overrides.push_back("VELLORY_SCAN=" VELLORY_SCAN_BINARY);
    std::vector<std::string> environment = ChildEnvironment(overrides);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // A pipe whose reader has gone: every write to it fails with EPIPE.
    int gone[2] = {-1, -1};
    if (options.outputReaderGone) {
        if (::pipe2(gone, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ::close(gone[0]);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // A process group of its own, as a shell's job: SIGINT reaches all of it at once.
        ::setpgid(0, 0);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (!options.outputTo.empty()) {
            const int fd = ::open(options.outputTo.c_str(), O_WRONLY);
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        if (options.outputReaderGone) {
            ::dup2(gone[1], STDOUT_FILENO);
        }
        if (options.closeInput) {
            ::close(STDIN_FILENO);
        }
        if (options.closeOutput) {
            ::close(STDOUT_FILENO);
        }
        // The test runner may ignore SIGINT (ctest in the background); the program must not,
        // unless the test says so.
        ::signal(SIGINT, options.ignoreInterrupt ? SIG_IGN : SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.runAs && (::setgroups(0, nullptr) != 0 ||
                              ::setresgid(*options.runAs, *options.runAs, *options.runAs) != 0 ||
                              ::setresuid(*options.runAs, *options.runAs, *options.runAs) != 0)) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (options.outputReaderGone) {
        ::close(gone[1]);
    }

    // Answers are a few bytes: they fit in the pipe at once. A child that ended without reading
    // them (a usage error) closes the pipe: EPIPE, not a SIGPIPE that would end the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty() && ::write(in[1], options.input.data(), options.input.size()) < 0 &&
        errno != EPIPE) {
        throw std::runtime_error("writing the answers failed");
    }
    if (!options.keepInputOpen) {
        ::close(in[1]);
    }

    Result result;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + kTimeLimit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    bool acted = false;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        int wait = 100;
        if (options.interruptAfter && !result.interruptSent) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                started + *options.interruptAfter - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, wait));
        }
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (options.act && !acted &&
            (options.actOnOutput ? result.out : result.err).find(options.actWhen) !=
                std::string::npos) {
            acted = true;
            options.act(pid);
            if (!options.inputAfterAct.empty() &&
                ::write(in[1], options.inputAfterAct.data(), options.inputAfterAct.size()) < 0) {
                // The child has gone: what it did is the result.
            }
        }
        const bool due = (!options.interruptWhen.empty() &&
                          result.err.find(options.interruptWhen) != std::string::npos) ||
                         (options.interruptAfter &&
                          std::chrono::steady_clock::now() >= started + *options.interruptAfter);
        if (due && !result.interruptSent && open > 0) {
            ::kill(-pid, options.interruptSignal);
            result.interruptSent = true;
        }
    }
    if (options.keepInputOpen) {
        ::close(in[1]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = !killed && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace vellory::test
