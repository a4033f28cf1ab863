#pragma once

#include "app/ScannerWindow.h"
#include "sane/ScannerWindows.h"

#include <QPointer>

class QWidget;

namespace vellory {

// The scanner library's windows as Qt dialogs over the owner window the library is given (the
// main dialog): the source chooser and the scanner window.
class QtScannerWindows : public ScannerWindows {
public:
    QtScannerWindows();
    ~QtScannerWindows() override;

    std::optional<std::string> ChooseSource(OwnerWindow owner, const std::string& current,
                                            const DeviceDiscovery& discover) override;
    WaitChoice WaitForScan(OwnerWindow owner, ScannerDevice& device,
                           const ScannerWindowState& state) override;
    FeederChoice ContinueFeeder(OwnerWindow owner, ScannerDevice& device,
                                const ScannerWindowState& state) override;
    // The scanner window shows the pages of a feeder run, not the device's options.
    bool ShowsOptionsBetweenSheets() const override { return false; }
    void ReadPage(OwnerWindow owner, PageRead& read) override;
    ErrorChoice ShowScanError(OwnerWindow owner, const std::string& message) override;
    // Retry or Stop: the scanner is opened again on Retry, so there are no settings to change.
    ErrorChoice ShowConnectionLost(OwnerWindow owner, const std::string& message) override;
    void ShowSourceUnavailable(OwnerWindow owner, const std::string& message) override;
    void CloseScannerWindow() override;
    // Over the window in front; from another thread, through CredentialsRelay.
    std::optional<Credentials> AskCredentials(const CredentialsRequest& request) override;

    // The page the scanner window shows last was written under `name`.
    void PageWritten(const std::string& name);
    // ... or was not saved, for this reason.
    void PageNotSaved(const std::string& reason);

    // The scanner window, created at its first use; nullptr before.
    ScannerWindow* Window() const { return window_.data(); }

private:
    ScannerWindow& WindowFor(OwnerWindow owner);

    // Owned by its owner window, which may go first.
    QPointer<ScannerWindow> window_;
};

} // namespace vellory
