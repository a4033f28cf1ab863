// SaneScannerLibrary's acquisition: the scanner window, the pages read while it is open, a feeder
// run's sheets, and what the user is told when a page fails.

#include "sane/SaneScannerLibrary.h"

#include "sane/ScannerSettingsMemory.h"
#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/HeldPage.h"
#include "sane/detail/OptionSnapshot.h"
#include "sane/detail/RecordedDevice.h"
#include "sane/detail/SaneDevice.h"
#include "sane/detail/SanePageRead.h"
#include "sane/detail/SaneRuntime.h"
#include "trace/Trace.h"

namespace vellory {

namespace {

// sane_read is asked for this much at a time: large enough that a page takes few calls.
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr const char* kConnectionLost = "The connection to the scanner was lost.";

} // namespace

ImageHandle SaneScannerLibrary::AcquireImage(OwnerWindow owner) {
    // One image at a time: one that was not freed goes now; its memory takes the next page.
    images_.Clear();
    if (!IsSourceOpen()) {
        image_.reset();
        window_.reset();
        windows_.ShowSourceUnavailable(owner, sourceError_.empty()
                                                  ? std::string("No scanner is open.") + kChooseHint
                                                  : sourceError_);
        return 0;
    }
    OpenWindow();
    bool retry = false;
    for (;;) {
        const std::optional<PageStart> start =
            retry ? std::optional(PageStart::Retry) : ChoosePageStart(owner);
        if (!start) {
            CloseWindow();
            return 0;
        }
        retry = false;
        const Result<PageOutcome> outcome = ScanPage(owner, *start);
        if (!outcome) {
            feederRun_ = false;
            const ScannerWindows::ErrorChoice choice = ReportFailure(owner, outcome.Error());
            if (choice == ScannerWindows::ErrorChoice::Close) {
                CloseWindow();
                return 0;
            }
            retry = choice == ScannerWindows::ErrorChoice::Retry;
            continue;
        }
        switch (*outcome) {
        case PageOutcome::Image:
            return HoldPage();
        case PageOutcome::Cancelled:
            feederRun_ = false;
            window_->lastReadCancelled = true;
            break;
        case PageOutcome::FeederEmpty:
            feederRun_ = false;
            window_->feederEmpty = true;
            break;
        case PageOutcome::Closed:
        case PageOutcome::Abandoned:
            feederRun_ = false;
            CloseWindow();
            return 0;
        }
    }
}

void SaneScannerLibrary::OpenWindow() {
    if (window_ && !multiTransfer_ && window_->pagesDelivered > 0) {
        // Without multiple transfers the window closes after each image.
        CloseWindow();
    }
    if (!window_) {
        window_ = std::make_unique<ScannerWindowState>();
        window_->settingsNote = std::move(settingsNote_);
        settingsNote_.clear();
        feederRun_ = false;
    }
}

std::optional<SaneScannerLibrary::PageStart>
SaneScannerLibrary::ChoosePageStart(OwnerWindow owner) {
    if (feederRun_) {
        // The device is still scanning: the window gets the settings of the press, which it
        // cannot change.
        switch (windows_.ContinueFeeder(owner, *pressed_, *window_)) {
        case ScannerWindows::FeederChoice::NextSheet:
            return PageStart::NextSheet;
        case ScannerWindows::FeederChoice::WaitForUser:
            // Cancelled before the window shows the options the user may change.
            EndFeederRun();
            break;
        case ScannerWindows::FeederChoice::Close:
            return std::nullopt;
        }
    }
    return PageStart::Scan;
}

Result<SaneScannerLibrary::PageOutcome> SaneScannerLibrary::ScanPage(OwnerWindow owner,
                                                                     PageStart start) {
    if (start != PageStart::NextSheet) {
        if (Result<void> reached = Reconnect(); !reached) {
            // The scanner cannot be reached again: the window can only offer another try.
            return Failure{reached.Error()};
        }
        if (start == PageStart::Scan) {
            // The last page is written and the user may take a while: its memory goes back now.
            // Only the sheets of one run share it.
            image_.reset();
            window_->feeder = device_->IsFeeder();
            if (windows_.WaitForScan(owner, *device_, *window_) ==
                ScannerWindows::WaitChoice::Close) {
                return PageOutcome::Closed;
            }
        }
        if (device_->Lost()) {
            return Failure{kConnectionLost};
        }
        // A press of Scan or Retry, with the device idle: the settings are read now and hold
        // for every sheet this press starts.
        pressed_ = std::make_unique<RecordedDevice>(*device_, windows_.ShowsOptionsBetweenSheets());
        window_->feeder = pressed_->IsFeeder();
    }
    // The connection may have gone while the settings were read.
    if (device_->Lost()) {
        return Failure{kConnectionLost};
    }
    Result<PageOutcome> outcome = ReadOnePage(owner, start == PageStart::NextSheet);
    if (!outcome && device_ && device_->Lost()) {
        return Failure{outcome.Error() + " " + kConnectionLost};
    }
    return outcome;
}

ImageHandle SaneScannerLibrary::HoldPage() {
    ++window_->pagesDelivered;
    window_->feederEmpty = false;
    feederRun_ = window_->feeder;
    if (!feederRun_) {
        // A single page is complete: end the scan so that the next one starts afresh.
        device_->Cancel();
    }
    return images_.Hold(std::make_unique<HeldPage>(*image_, std::move(image_->stream)));
}

ScannerWindows::ErrorChoice SaneScannerLibrary::ReportFailure(OwnerWindow owner,
                                                              const std::string& error) {
    // Named by the page the window counts, so that the message says which sheet of a feeder run
    // failed, not only that one did.
    const std::string message =
        "Scanning page " + std::to_string(window_->pagesDelivered + 1) + " failed: " + error;
    const ScannerWindows::ErrorChoice choice = !device_ || device_->Lost()
                                                   ? windows_.ShowConnectionLost(owner, message)
                                                   : windows_.ShowScanError(owner, message);
    if (choice == ScannerWindows::ErrorChoice::ChangeSettings) {
        // Nothing was read: the window waits for the next Scan and says why.
        window_->lastFailure = message;
    }
    return choice;
}

void SaneScannerLibrary::EndFeederRun() {
    if (feederRun_ && device_) {
        // Ends the device's batch of sheets.
        device_->Cancel();
    }
    feederRun_ = false;
}

void SaneScannerLibrary::CloseWindow() {
    EndFeederRun();
    const bool wasOpen = window_ != nullptr;
    // The values the user scanned with, or set before closing, for the next time this scanner
    // opens; none from a device whose connection is gone.
    if (wasOpen && device_ && !device_->Lost() && memory_ != nullptr && memoryStores_ &&
        memoryStores_()) {
        memory_->Save(device_->Info(), OptionSnapshot::Take(*device_));
    }
    window_.reset();
    pressed_.reset();
    if (wasOpen) {
        windows_.CloseScannerWindow();
    }
}

Result<void> SaneScannerLibrary::Reconnect() {
    if (device_ && !device_->Lost()) {
        return {};
    }
    if (device_) {
        lostDevice_ = device_->Info();
        lostChanges_ = device_->Changes();
        device_.reset(); // sane_close alone
    }
    {
        // The net backend keeps its connection to a server for as long as SANE runs, and once
        // the server's end is gone every sane_open through it fails at once (sane-backends
        // 1.1.1): SANE starts afresh, sane_exit then sane_init, when nothing else holds it.
        const std::lock_guard lock(saneMutex_);
        sane_.reset();
        sane_ = SaneRuntime::Acquire();
    }
    Result<std::unique_ptr<SaneDevice>> opened = SaneDevice::Open(*lostDevice_);
    if (!opened) {
        sourceError_ = "The scanner \"" + lostDevice_->name +
                       "\" could not be reached again: " + opened.Error() + ".";
        return Failure{sourceError_};
    }
    device_ = std::move(*opened);
    KeepFirstDefaults(*device_);
    // What was set on the lost handle, in the order the option protocol needs; what the fresh
    // device refuses keeps the value it opened with. These are its changes again.
    OptionSnapshot::Apply(*device_, lostChanges_);
    // The record describes the closed handle; the next press makes a new one.
    pressed_.reset();
    lostDevice_.reset();
    lostChanges_.clear();
    if (device_->Lost()) {
        return Failure{kConnectionLost};
    }
    return {};
}

Result<SaneScannerLibrary::PageOutcome> SaneScannerLibrary::ReadOnePage(OwnerWindow owner,
                                                                        bool fromFeeder) {
    window_->lastReadCancelled = false;
    window_->lastFailure.clear();
    readBuffer_.resize(kReadChunk);

    const std::shared_ptr<SanePageRead> shared = std::make_shared<SanePageRead>(
        *device_, window_->pagesDelivered + 1, std::move(readBuffer_), std::move(image_), device_,
        stream_, windows_.ShowsPages());
    SanePageRead& read = *shared;
    windows_.ReadPage(owner, read);
    if (read.Abandoned()) {
        // Its thread still runs inside the device, and holds it and the page's memory until it
        // returns, when it closes the device. The next acquisition finds no source open.
        if (Trace::On()) {
            Trace::Line("page %d left unfinished: the device is closed when its read returns",
                        read.Progress().page);
        }
        const std::string name = device_->Info().name;
        if (stream_) {
            stream_->Abandon(); // nothing of the page is used
        }
        pressed_.reset();
        device_.reset();
        sourceError_ = "The scanner \"" + name +
                       "\" did not stop and was left; it is closed once it answers. Until then "
                       "it may not open again: wait, or switch it off and on.";
        return PageOutcome::Abandoned;
    }
    readBuffer_ = read.TakeChunk();
    // The page, or without one the memory for the next (not held: images_ stays empty).
    image_ = read.TakeImage();

    switch (read.Outcome()) {
    case SanePageRead::ReadEnd::Image:
        image_->xResolution = pressed_->XResolution();
        image_->yResolution = pressed_->YResolution();
        return PageOutcome::Image;
    case SanePageRead::ReadEnd::NotRun:
        device_->Cancel();
        return PageOutcome::Cancelled;
    case SanePageRead::ReadEnd::Cancelled:
        return PageOutcome::Cancelled;
    case SanePageRead::ReadEnd::NoDocuments:
    case SanePageRead::ReadEnd::Empty:
        // Past the first sheet an empty feeder is the normal end of a run (some feeders
        // report it with a page that ends before its first line); asked for a page by the
        // user, it is an error the user can act on.
        if (fromFeeder) {
            return PageOutcome::FeederEmpty;
        }
        break;
    case SanePageRead::ReadEnd::Failed:
        break;
    }
    std::string error = read.Error();
    if (error.empty() || error.back() != '.') {
        error += ".";
    }
    return Failure{error};
}

} // namespace vellory
