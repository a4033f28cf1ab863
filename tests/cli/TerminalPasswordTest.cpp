// vellory-scan asking for a password on its controlling terminal, as a user at a terminal meets
// it: the child runs on a pseudo-terminal of its own, and the test types the answers.
#include "tests/support/SanedServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vellory::test {
namespace {

// The child on the other end of the terminal, and everything it has shown so far.
class TerminalSession {
public:
    TerminalSession(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment) {
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            for (const std::string& entry : environment) {
                ::putenv(const_cast<char*>(entry.c_str()));
            }
            std::vector<char*> argv{const_cast<char*>(VELLORY_SCAN_BINARY)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
    }

    bool Started() const { return pid_ > 0; }
    const std::string& Shown() const { return shown_; }

    // Reads until the terminal shows `text` after what was awaited last; false when it never
    // does (the child ended, or a minute passed: a hang fails rather than stalls the run).
    bool Await(const std::string& text) {
        for (;;) {
            if (const std::size_t at = shown_.find(text, awaited_); at != std::string::npos) {
                awaited_ = at + text.size();
                return true;
            }
            if (!ReadMore()) {
                return false;
            }
        }
    }
    void Type(const std::string& line) {
        const std::string typed = line + "\n";
        EXPECT_EQ(::write(terminal_, typed.data(), typed.size()),
                  static_cast<ssize_t>(typed.size()));
    }
    // Reads what is left to show, and gives the child's exit status; -1 when it did not exit.
    int Wait() {
        while (ReadMore()) {
        }
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // False once the child has closed the terminal, or nothing came for a minute.
    bool ReadMore() {
        pollfd ready{terminal_, POLLIN, 0};
        if (::poll(&ready, 1, 60 * 1000) <= 0) {
            return false;
        }
        char buffer[1024];
        const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        shown_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int terminal_ = -1;
    std::string shown_;
    std::size_t awaited_ = 0;
};

// A refused password is asked again on the terminal, saying which try it is and offering the
// user name typed before (Enter keeps it); the password is never shown as it is typed.
TEST(TerminalPassword, ARefusedPasswordIsAskedAgainKeepingTheUserName) {
    SanedServer server({"alice:s3cret:test"});
    ASSERT_TRUE(server.Running()) << server.Log();
    std::vector<std::string> environment{"SANE_CONFIG_DIR=" + server.ClientConfig()};
#ifdef VELLORY_CHILD_LSAN_SUPPRESSIONS
    // As ScanProcess sets them: whole stacks, so that the suppressions can name SANE's caches.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                          ":fast_unwind_on_malloc=0");
    environment.push_back("LSAN_OPTIONS=suppressions=" VELLORY_CHILD_LSAN_SUPPRESSIONS
                          ":print_suppressions=0");
#endif
    TerminalSession session({"-A", "-d", server.Device()}, environment);
    ASSERT_TRUE(session.Started());

    ASSERT_TRUE(session.Await("The scanner \"net:" + server.Address() +
                              ":test\" asks for a user name and password.\r\nUser: "))
        << session.Shown();
    session.Type("alice");
    ASSERT_TRUE(session.Await("Password: ")) << session.Shown();
    session.Type("wrong");
    ASSERT_TRUE(session.Await("The user name or password was not accepted. Try again (2 of 3)."
                              "\r\nUser [alice]: "))
        << session.Shown();
    session.Type("");
    ASSERT_TRUE(session.Await("Password: ")) << session.Shown();
    session.Type("s3cret");
    ASSERT_TRUE(session.Await("resolution")) << session.Shown();

    EXPECT_EQ(session.Wait(), 0) << session.Shown();
    EXPECT_EQ(session.Shown().find("wrong"), std::string::npos) << session.Shown();
    EXPECT_EQ(session.Shown().find("s3cret"), std::string::npos) << session.Shown();
}

} // namespace
} // namespace vellory::test
