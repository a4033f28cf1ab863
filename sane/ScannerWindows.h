#pragma once

#include "base/Result.h"
#include "sane/Credentials.h"
#include "sane/DeviceInfo.h"
#include "scan/OwnerWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellory {

class PageRead;
class ScannerDevice;
struct ScannerWindowState;

// Runs device discovery: every scanner found, with the virtual test scanner always among them,
// or why none can be (SANE itself could not start). It can take seconds (every backend is loaded
// and networks are searched); a window may run it on a worker thread while it shows that it is
// searching.
using DeviceDiscovery = std::function<Result<std::vector<DeviceInfo>>()>;

// The scanner library's own windows: the source chooser of SelectSource and the scanner window
// of AcquireImage. Each front end implements them (dialogs, a terminal); the library decides
// when each one appears. All calls come on the thread that calls the library.
class ScannerWindows {
public:
    enum class WaitChoice { Scan, Close };
    enum class ErrorChoice { Retry, ChangeSettings, Close };
    enum class FeederChoice { NextSheet, WaitForUser, Close };

    virtual ~ScannerWindows() = default;

    // Select Source: lists what discover() finds (name, vendor, model, type or label) with
    // `current` preselected, or says why it found nothing, and returns the device name chosen, or
    // nullopt when cancelled.
    virtual std::optional<std::string> ChooseSource(OwnerWindow owner, const std::string& current,
                                                    const DeviceDiscovery& discover) = 0;

    // The scanner window shows the device and its options (which the user may change through
    // `device`) and waits until the user presses Scan or closes it. The window opens at the
    // first call after it was closed and stays open between images until CloseScannerWindow.
    virtual WaitChoice WaitForScan(OwnerWindow owner, ScannerDevice& device,
                                   const ScannerWindowState& state) = 0;

    // While the source is a feeder, after each sheet the library asks before it fetches the
    // next one without waiting for the user: NextSheet goes on, WaitForUser ends the run and
    // shows the window (WaitForScan), Close closes the scanner window as its Close button does.
    // The device is still scanning, so `device` shows the options as they were when Scan was
    // pressed and refuses to change them.
    virtual FeederChoice ContinueFeeder(OwnerWindow /*owner*/, ScannerDevice& /*device*/,
                                        const ScannerWindowState& /*state*/) {
        return FeederChoice::NextSheet;
    }

    // After an image was delivered and released: whether the window wants no more and closes
    // now (a page count reached), so that the library's state says so before the batch tests
    // the name of an image that will never come. A window the user closes says false.
    virtual bool ClosesAfterImage(const ScannerWindowState& /*state*/) { return false; }
    // Whether ContinueFeeder's windows look at the device's options between sheets. Where they
    // do, the library records every option's value as Scan is pressed, since the device refuses
    // option calls while a feeder run is active: over a network, one round trip for each.
    virtual bool ShowsOptionsBetweenSheets() const { return true; }
    // Whether the windows let the user put back the scanner's own settings (its defaults,
    // ScannerDevice::RestoreDefaults). Where they do not, the library never reads them: over a
    // network that is one round trip for every option.
    virtual bool OffersDefaults() const { return true; }
    // Whether ReadPage's window shows the page it read (PageRead::Display). Where it does not,
    // a page written as it arrives gets no picture sampled from its rows.
    virtual bool ShowsPages() const { return true; }
    // Shows the page being read (progress, Cancel) while read.Run() runs, and returns after it
    // has returned. A terminal simply calls read.Run(...).
    virtual void ReadPage(OwnerWindow owner, PageRead& read) = 0;

    // The device failed to start or to deliver a page (jammed, cover open, I/O error, ...):
    // the page is already discarded. Retry scans again at once; ChangeSettings goes back to
    // the waiting window (WaitForScan), where the batch goes on with the next Scan; Close
    // closes the scanner window.
    virtual ErrorChoice ShowScanError(OwnerWindow owner, const std::string& message) = 0;

    // The connection to a network scanner was lost, during a page or between pages: Retry opens
    // the scanner again (with the settings of the last Scan) and scans, ChangeSettings opens it
    // again and goes back to the waiting window, Close closes the scanner window.
    virtual ErrorChoice ShowConnectionLost(OwnerWindow owner, const std::string& message) {
        return ShowScanError(owner, message);
    }

    // No source could be opened, so the acquisition returns no image: says which device and
    // why, and that Select Source chooses a scanner.
    virtual void ShowSourceUnavailable(OwnerWindow owner, const std::string& message) = 0;

    // The scanner window closes: the user closed it, or the source closed. May come when it is
    // already closed.
    virtual void CloseScannerWindow() {}

    // A scanner, or the server it is reached through, asks for a user name and password for
    // the request's resource (for example "net:host:test" for a server's test backend); after a
    // refused answer, while a source opens, it is asked again (`attempt` of `attempts`). nullopt
    // when the user cancels or nobody can answer: the device then refuses access, and nothing
    // more is asked. Comes on the thread that makes the SANE call, usually while a source
    // opens. The answer is never logged, stored or shown.
    virtual std::optional<Credentials> AskCredentials(const CredentialsRequest& /*request*/) {
        return std::nullopt;
    }
};

} // namespace vellory
