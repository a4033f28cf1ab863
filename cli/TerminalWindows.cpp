#include "cli/TerminalWindows.h"

#include "cli/InputLine.h"
#include "cli/Interrupt.h"
#include "sane/PageRead.h"
#include "sane/ScannerWindowState.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vellory {

namespace {

// The read runs on a thread of its own with SIGINT blocked, as do the threads a backend starts
// from it (Interrupt blocks it in every thread already; this holds where nobody installed it), so
// that Ctrl-C never interrupts the read: it is noted on Interrupt's pipe, which this thread waits
// on in poll, and the read is cancelled from here, in ordinary code. Backends join threads, close
// descriptors or print in sane_cancel, none of which may happen inside a signal handler that
// interrupted the same backend or malloc.
void RunCancellable(PageRead& read, const PageRead::ProgressCallback& progress) {
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) {
        // Nothing to wait on: the page is read here, and a Ctrl-C ends the batch after it.
        read.Run(progress);
        return;
    }
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                read.Run(progress);
            } catch (...) {
                failure = std::current_exception();
            }
            const char byte = 1;
            if (::write(done[1], &byte, 1) < 0) {
                // One byte in an empty pipe, with SIGINT blocked: it cannot fail.
            }
        });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (worker.joinable()) {
        pollfd fds[2] = {{done[0], POLLIN, 0}, {Interrupt::Descriptor(), POLLIN, 0}};
        bool cancelled = false;
        for (;;) {
            const int ready = ::poll(fds, cancelled ? 1 : 2, -1);
            if (ready < 0 && errno != EINTR) {
                break; // cannot wait for Ctrl-C: wait for the read alone
            }
            if (!cancelled && Interrupt::Requested()) {
                read.Cancel();
                cancelled = true;
            }
            if (ready > 0 && fds[0].revents != 0) {
                break;
            }
        }
        worker.join();
    } else {
        read.Run(progress);
    }
    ::close(done[0]);
    ::close(done[1]);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

TerminalWindows::TerminalWindows(std::optional<int> pages, bool progressBar, bool batchPrompt)
    : pages_(pages), progress_(stderr, progressBar), batchPrompt_(batchPrompt) {}

std::optional<std::string> TerminalWindows::ChooseSource(OwnerWindow, const std::string&,
                                                         const DeviceDiscovery&) {
    // The command line names its device with -d; there is nothing to choose from here.
    return std::nullopt;
}

bool TerminalWindows::WantsAnotherImage(const ScannerWindowState& state) const {
    if (Interrupt::Requested() || scannerFailed_ || state.feederEmpty || state.lastReadCancelled) {
        return false;
    }
    const int limit = pages_ ? *pages_ : (state.feeder || batchPrompt_ ? INT_MAX : 1);
    return state.pagesDelivered < limit;
}

void TerminalWindows::NoteCancelledRead(const ScannerWindowState& state) {
    // The read's own outcome, not whether Ctrl-C came: a cancel that reached the read after
    // its last line keeps the page, and that page is written.
    if (state.lastReadCancelled) {
        std::fprintf(stderr, "Page %d cancelled\n", state.pagesDelivered + 1);
        std::fflush(stderr);
    }
}

ScannerWindows::WaitChoice TerminalWindows::WaitForScan(OwnerWindow, ScannerDevice&,
                                                        const ScannerWindowState& state) {
    NoteCancelledRead(state);
    if (!WantsAnotherImage(state)) {
        return WaitChoice::Close;
    }
    // A flatbed: the first page is on the glass already, the user places each one after it.
    if (batchPrompt_ && state.pagesDelivered > 0 && !NextPagePlaced()) {
        return WaitChoice::Close;
    }
    return WaitChoice::Scan;
}

bool TerminalWindows::NextPagePlaced() {
    std::fputs("Place the next page and press Enter, or Ctrl-D to stop ", stderr);
    std::fflush(stderr);
    std::string line;
    const InputLine::Outcome result = InputLine::Read(line);
    // On a terminal the Enter ends the line; Ctrl-D and input from elsewhere do not.
    if (result != InputLine::Outcome::Line || ::isatty(STDIN_FILENO) == 0) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    return result == InputLine::Outcome::Line && !Interrupt::Requested();
}

ScannerWindows::FeederChoice TerminalWindows::ContinueFeeder(OwnerWindow, ScannerDevice&,
                                                             const ScannerWindowState& state) {
    NoteCancelledRead(state);
    return WantsAnotherImage(state) ? FeederChoice::NextSheet : FeederChoice::Close;
}

void TerminalWindows::ReadPage(OwnerWindow, PageRead& read) {
    progress_.Begin(read.Progress().page);
    // The progress line is drawn on the reading thread; nothing else writes it meanwhile.
    RunCancellable(read, [this](const ReadProgress& progress) { progress_.Update(progress); });
    // Whether the page was kept is known only to the library; the window that follows a
    // cancelled read is told so (NoteCancelledRead).
    progress_.End();
}

ScannerWindows::ErrorChoice TerminalWindows::ShowScanError(OwnerWindow,
                                                           const std::string& message) {
    ShowError(message);
    return ErrorChoice::Close;
}

void TerminalWindows::ShowSourceUnavailable(OwnerWindow, const std::string& message) {
    ShowError(message);
}

std::optional<Credentials> TerminalWindows::AskCredentials(const CredentialsRequest& request) {
    std::optional<Credentials> answer = credentials_.Ask(request);
    if (!answer && !credentials_.Problem().empty()) {
        std::fprintf(stderr, "vellory-scan: %s\n", credentials_.Problem().c_str());
    }
    return answer;
}

void TerminalWindows::ShowError(const std::string& message) {
    scannerFailed_ = true;
    // One line, so that a log or a script can take it as one record.
    std::string line;
    for (const char c : message) {
        if (c == '\n') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    std::fprintf(stderr, "vellory-scan: %s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace vellory
