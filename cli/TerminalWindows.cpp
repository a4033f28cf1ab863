#include "cli/TerminalWindows.h"

#include "cli/Interrupt.h"
#include "sane/PageRead.h"
#include "sane/ScannerWindowState.h"

#include <climits>
#include <cstdio>

namespace vellory {

TerminalWindows::TerminalWindows(std::optional<int> pages, bool progressBar)
    : pages_(pages), progress_(stderr, progressBar) {}

std::optional<std::string> TerminalWindows::ChooseSource(OwnerWindow, const std::string&,
                                                         const DeviceDiscovery&) {
    // The command line names its device with -d; there is nothing to choose from here.
    return std::nullopt;
}

bool TerminalWindows::WantsAnotherImage(const ScannerWindowState& state) const {
    if (Interrupt::Requested() || scannerFailed_ || state.feederEmpty || state.lastReadCancelled) {
        return false;
    }
    const int limit = pages_ ? *pages_ : (state.feeder ? INT_MAX : 1);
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

ScannerWindows::ScanCommand TerminalWindows::WaitForScan(OwnerWindow, ScannerDevice&,
                                                         const ScannerWindowState& state) {
    NoteCancelledRead(state);
    return WantsAnotherImage(state) ? ScanCommand::Scan : ScanCommand::Close;
}

ScannerWindows::FeederChoice TerminalWindows::ContinueFeeder(OwnerWindow, ScannerDevice&,
                                                             const ScannerWindowState& state) {
    NoteCancelledRead(state);
    return WantsAnotherImage(state) ? FeederChoice::NextSheet : FeederChoice::Close;
}

void TerminalWindows::ReadPage(OwnerWindow, PageRead& read) {
    progress_.Begin(read.Progress().page);
    Interrupt::Watch(&read);
    read.Run([this](const ReadProgress& progress) { progress_.Update(progress); });
    Interrupt::Watch(nullptr);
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
