#pragma once

#include "sane/DisplayImage.h"
#include "sane/ReadProgress.h"
#include "sane/ScannerWindowState.h"
#include "sane/ScannerWindows.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellory::test {

// The library's windows played by a script. Each window answers from its own queue (WaitForScan
// Close, ShowScanError Close and ContinueFeeder NextSheet once the queue is empty) and records
// what it was shown. Before an answer is given, an optional action runs, e.g. to change options
// on the device as a user would in the window.
class ScriptedScannerWindows : public ScannerWindows {
public:
    using DeviceAction = std::function<void(ScannerDevice&)>;

    std::deque<WaitChoice> scanAnswers;
    std::deque<DeviceAction> beforeScanAnswer; // runs before the matching WaitForScan answer
    std::deque<ErrorChoice> errorAnswers;
    std::function<void()> beforeErrorAnswer;
    std::deque<FeederChoice> feederAnswers;
    std::deque<DeviceAction> beforeFeederAnswer; // runs before the matching ContinueFeeder answer
    std::optional<std::string> sourceChoice;     // ChooseSource's answer
    bool readOnWorkerThread = false;             // run each page read on a thread of its own
    // Called with the read and its progress after each chunk, on the reading thread; may
    // cancel.
    std::function<void(PageRead&, const ReadProgress&)> onProgress;
    // When set, ReadPage returns without running the read.
    bool skipRead = false;
    // The next this many reads are cancelled from the window's thread once bytes have arrived,
    // as a user presses Cancel while the read runs on a worker thread.
    int cancelReads = 0;
    // The next read is cancelled this long after it begins, whether or not anything has
    // arrived: a Cancel pressed while the scanner starts.
    std::optional<std::chrono::microseconds> cancelAfter;
    std::deque<std::optional<Credentials>> credentialAnswers; // nullopt once the queue is empty
    std::vector<std::string> credentialRequests;              // the resources asked about
    std::vector<CredentialsRequest> credentialQuestions;      // ... with the try and the user
    bool offersDefaults = true; // false: as vellory-scan's windows, with no Defaults button
    bool showsPages = true;     // false: as vellory-scan's windows, which show no page

    // What the windows were shown, in order: "choose", "wait", "feeder", "read", "error: ...",
    // "unavailable: ...", "close".
    std::vector<std::string> events;
    std::vector<ScannerWindowState> waitStates;   // the state at each WaitForScan
    std::vector<ScannerWindowState> feederStates; // the state at each ContinueFeeder
    std::vector<DeviceInfo> discovered;           // what ChooseSource's discovery found
    std::string discoveryError;                   // ... or why it found nothing
    std::string chooserCurrent;
    std::vector<ReadProgress> lastProgress;         // the final progress of each read
    std::vector<std::optional<DisplayImage>> shown; // what each read had to show, at most 512 px

    int Count(const std::string& event) const;

    std::optional<std::string> ChooseSource(OwnerWindow owner, const std::string& current,
                                            const DeviceDiscovery& discover) override;
    WaitChoice WaitForScan(OwnerWindow owner, ScannerDevice& device,
                           const ScannerWindowState& state) override;
    FeederChoice ContinueFeeder(OwnerWindow owner, ScannerDevice& device,
                                const ScannerWindowState& state) override;
    void ReadPage(OwnerWindow owner, PageRead& read) override;
    ErrorChoice ShowScanError(OwnerWindow owner, const std::string& message) override;
    void ShowSourceUnavailable(OwnerWindow owner, const std::string& message) override;
    void CloseScannerWindow() override;
    bool OffersDefaults() const override { return offersDefaults; }
    bool ShowsPages() const override { return showsPages; }
    std::optional<Credentials> AskCredentials(const CredentialsRequest& request) override;
};

} // namespace vellory::test
