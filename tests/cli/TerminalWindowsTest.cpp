#include "cli/TerminalWindows.h"
#include "cli/Interrupt.h"
#include "sane/PageRead.h"
#include "sane/ScannerDevice.h"
#include "sane/ScannerWindowState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace vellory::test {
namespace {

// The terminal's scanner window never looks at the device.
class UnusedDevice : public ScannerDevice {
public:
    DeviceInfo Info() const override { return {}; }
    std::vector<DeviceOption> Options() override { return {}; }
    std::optional<DeviceOption> FindOption(const std::string&) override { return std::nullopt; }
    std::optional<OptionValue> GetValue(int) override { return std::nullopt; }
    std::optional<std::string> GetText(int) override { return std::nullopt; }
    OptionSetOutcome SetValue(int, const OptionValue&) override { return {}; }
    OptionSetOutcome SetAutomatic(int) override { return {}; }
    OptionSetOutcome SetText(const std::string&, const std::string&) override { return {}; }
    ScanParameters Parameters() override { return {}; }
    bool IsFeeder() override { return false; }
};

// A page whose last line has been read when the user presses Ctrl-C: the cancel comes too late
// and the page is kept, as a SANE read keeps it. It records how it was run and cancelled.
class CtrlCAfterTheLastLine : public PageRead {
public:
    void Run(const ProgressCallback& progress) override {
        // Threads a backend starts from here inherit this mask.
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        ranWithCtrlCBlocked = sigismember(&mask, SIGINT) == 1;
        readingThread = pthread_self();
        ReadProgress done;
        done.frame = 1;
        done.bytesRead = done.bytesExpected = 100;
        progress(done);
        ::kill(::getpid(), SIGINT);
        // The signal is noted on a thread of its own; the read ends only after that.
        while (!Interrupt::Requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Cancel() override {
        // From a signal handler it would come on the reading thread, in the middle of the read.
        cancelledElsewhere = !pthread_equal(pthread_self(), readingThread.load());
        ++cancels;
    }
    ReadProgress Progress() const override { return {}; }

    bool ranWithCtrlCBlocked = false;
    std::atomic<pthread_t> readingThread{};
    std::atomic<bool> cancelledElsewhere{false};
    std::atomic<int> cancels{0};
};

// Runs in a child process of its own: the Ctrl-C handler and its state are process-wide. What
// the window shows goes to a file first, so that the child can judge it.
[[noreturn]] void KeptPageAfterCtrlC() {
    Interrupt::Install();
    std::FILE* log = std::tmpfile();
    const int terminal = ::dup(STDERR_FILENO);
    ::dup2(::fileno(log), STDERR_FILENO);
    TerminalWindows windows(std::nullopt, false);
    CtrlCAfterTheLastLine read;
    windows.ReadPage(nullptr, read);
    // What the library then tells the window: the page was handed over, the read not cancelled.
    ScannerWindowState state;
    state.pagesDelivered = 1;
    UnusedDevice device;
    const bool closes =
        windows.WaitForScan(nullptr, device, state) == ScannerWindows::WaitChoice::Close;
    std::fflush(stderr);
    ::dup2(terminal, STDERR_FILENO);
    std::string shown;
    std::rewind(log);
    for (int c = std::fgetc(log); c != EOF; c = std::fgetc(log)) {
        shown += static_cast<char>(c);
    }
    std::fputs(shown.c_str(), stderr);
    if (!read.ranWithCtrlCBlocked || read.cancels != 1 || !read.cancelledElsewhere) {
        std::fprintf(stderr, "read with SIGINT blocked: %d, cancels: %d, from another thread: %d\n",
                     read.ranWithCtrlCBlocked, read.cancels.load(), read.cancelledElsewhere.load());
        std::exit(1);
    }
    std::exit(closes && shown.find("cancelled") == std::string::npos ? 0 : 1);
}

// The read runs where Ctrl-C cannot interrupt it and is cancelled from outside; a page it still
// completed is kept and not called cancelled.
TEST(TerminalWindowsTest, CtrlCCancelsTheReadFromOutsideAndKeepsACompletePage) {
    EXPECT_EXIT(KeptPageAfterCtrlC(), testing::ExitedWithCode(0), "^Scanning page 1\\.\\.\\.\n$");
}

} // namespace
} // namespace vellory::test
