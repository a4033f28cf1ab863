#pragma once

#include "cli/ProgressLine.h"
#include "cli/TerminalCredentials.h"
#include "sane/ScannerWindows.h"

#include <optional>

namespace vellory {

// The scanner library's windows on a terminal. No one is there to press Scan, so the page count
// decides: the window hands over images until the count is reached, a feeder runs until it is
// empty, and a Ctrl-C or a scanner error closes it. With the batch prompt, a flatbed waits for
// Enter before each page after the first, and goes on until the count or Ctrl-D.
class TerminalWindows : public ScannerWindows {
public:
    // pages unset: a feeder runs until it is empty, any other source hands over one image, or
    // with the batch prompt as many as the user asks for.
    TerminalWindows(std::optional<int> pages, bool progressBar, bool batchPrompt = false);

    std::optional<std::string> ChooseSource(OwnerWindow owner, const std::string& current,
                                            const DeviceDiscovery& discover) override;
    WaitChoice WaitForScan(OwnerWindow owner, ScannerDevice& device,
                           const ScannerWindowState& state) override;
    FeederChoice ContinueFeeder(OwnerWindow owner, ScannerDevice& device,
                                const ScannerWindowState& state) override;
    // A run of vellory-scan never puts the scanner's own settings back.
    bool OffersDefaults() const override { return false; }
    bool ShowsOptionsBetweenSheets() const override { return false; }
    bool ShowsPages() const override { return false; }
    // The page count reached (or Ctrl-C): no name is tested for a page that will not come.
    bool ClosesAfterImage(const ScannerWindowState& state) override {
        return !WantsAnotherImage(state);
    }
    void ReadPage(OwnerWindow owner, PageRead& read) override;
    ErrorChoice ShowScanError(OwnerWindow owner, const std::string& message) override;
    void ShowSourceUnavailable(OwnerWindow owner, const std::string& message) override;
    std::optional<Credentials> AskCredentials(const CredentialsRequest& request) override;

    // Passwords come from this file (lines "user:password:resource") instead of the terminal.
    void UsePasswordFile(const std::string& path) { credentials_ = TerminalCredentials(path); }

    // The scanner reported an error or could not be used during the batch.
    bool ScannerFailed() const { return scannerFailed_; }

private:
    bool WantsAnotherImage(const ScannerWindowState& state) const;
    // The scanner window is asked again after every read that was cancelled.
    void NoteCancelledRead(const ScannerWindowState& state);
    void ShowError(const std::string& message);
    // "Place the next page ...": true when the user pressed Enter.
    bool NextPagePlaced();

    std::optional<int> pages_;
    ProgressLine progress_;
    TerminalCredentials credentials_;
    bool batchPrompt_;
    bool scannerFailed_ = false;
};

} // namespace vellory
