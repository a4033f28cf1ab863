/*
 * Plays a user at the scanner's windows from queues and switches that a test fills beforehand. The
 * calls that can take an answer log an event where the header lists one, keep what they were
 * given, run any prepared action, and then take the front of their answer queue or fall back to a
 * default. ReadPage is the exception: it runs the page read itself, on this thread or on a worker,
 * with or without a cancel. Worker threads are joined before the call returns, so a test can read
 * the recorded fields afterwards without locking.
 */
#include "tests/sane/ScriptedScannerWindows.h"

#include "sane/PageRead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace vellory::test {

int ScriptedScannerWindows::Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::optional<std::string> ScriptedScannerWindows::ChooseSource(OwnerWindow,
                                                                const std::string& current,
                                                                const DeviceDiscovery& discover) {
    events.push_back("choose");
    chooserCurrent = current;
    // As the desktop window does: discovery on a worker thread.
    std::thread worker([&] {
        const Result<std::vector<DeviceInfo>> found = discover();
        // A failed discovery empties the list, so no devices from an earlier call remain beside
        // the new error text.
        discovered = found ? *found : std::vector<DeviceInfo>{};
        discoveryError = found ? "" : found.Error();
    });
    // The worker uses this frame's references, so it has to finish before the return.
    worker.join();
    return sourceChoice;
}

ScannerWindows::WaitChoice ScriptedScannerWindows::WaitForScan(OwnerWindow, ScannerDevice& device,
                                                               const ScannerWindowState& state) {
    events.push_back("wait");
    waitStates.push_back(state);
    if (!beforeScanAnswer.empty()) {
        // Taken off the queue before it runs, so an action may queue further actions. The answer
        // is looked up only afterwards, so it may also queue the answer to this very call.
        DeviceAction action = std::move(beforeScanAnswer.front());
        beforeScanAnswer.pop_front();
        // An empty action holds a place in the queue: {nullptr, act} leaves the first wait alone
        // and acts on the second. Calling an empty std::function would throw.
        if (action) {
            action(device);
        }
    }
    if (scanAnswers.empty()) {
        return WaitChoice::Close;
    }
    const WaitChoice answer = scanAnswers.front();
    scanAnswers.pop_front();
    return answer;
}

ScannerWindows::FeederChoice
ScriptedScannerWindows::ContinueFeeder(OwnerWindow, ScannerDevice& device,
                                       const ScannerWindowState& state) {
    events.push_back("feeder");
    feederStates.push_back(state);
    if (!beforeFeederAnswer.empty()) {
        DeviceAction action = std::move(beforeFeederAnswer.front());
        beforeFeederAnswer.pop_front();
        if (action) {
            action(device);
        }
    }
    if (feederAnswers.empty()) {
        return FeederChoice::NextSheet;
    }
    const FeederChoice answer = feederAnswers.front();
    feederAnswers.pop_front();
    return answer;
}

void ScriptedScannerWindows::ReadPage(OwnerWindow, PageRead& read) {
    events.push_back("read");
    if (skipRead) {
        return;
    }
    const auto progress = [&](const ReadProgress& p) {
        if (onProgress) {
            onProgress(read, p);
        }
    };
    // The first switch that is set wins: cancelAfter, then cancelReads, then readOnWorkerThread.
    if (cancelAfter) {
        const std::chrono::microseconds delay = *cancelAfter;
        // Cleared before the read starts, so only this one read is cancelled by time.
        cancelAfter.reset();
        std::thread worker([&] { read.Run(progress); });
        std::this_thread::sleep_for(delay);
        read.Cancel();
        worker.join();
    } else if (cancelReads > 0) {
        --cancelReads;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            read.Run(progress);
            done = true;
        });
        // The done flag ends the wait for a read that finishes or fails without delivering a byte;
        // bytesRead alone would keep this loop going forever.
        while (!done && read.Progress().bytesRead == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        read.Cancel();
        worker.join();
    } else if (readOnWorkerThread) {
        std::thread worker([&] { read.Run(progress); });
        worker.join();
    } else {
        read.Run(progress);
    }
    // Taken after the join or the direct run, so these are final values. A skipped read adds no
    // entry here or to shown, though its "read" event is logged.
    lastProgress.push_back(read.Progress());
    shown.push_back(read.Display(512, 512));
}

ScannerWindows::ErrorChoice ScriptedScannerWindows::ShowScanError(OwnerWindow,
                                                                  const std::string& message) {
    events.push_back("error: " + message);
    if (beforeErrorAnswer) {
        beforeErrorAnswer();
    }
    if (errorAnswers.empty()) {
        return ErrorChoice::Close;
    }
    const ErrorChoice answer = errorAnswers.front();
    errorAnswers.pop_front();
    return answer;
}

void ScriptedScannerWindows::ShowSourceUnavailable(OwnerWindow, const std::string& message) {
    events.push_back("unavailable: " + message);
}

std::optional<Credentials>
ScriptedScannerWindows::AskCredentials(const CredentialsRequest& request) {
    credentialRequests.push_back(request.resource);
    credentialQuestions.push_back(request);
    if (credentialAnswers.empty()) {
        return std::nullopt;
    }
    std::optional<Credentials> answer = credentialAnswers.front();
    credentialAnswers.pop_front();
    return answer;
}

void ScriptedScannerWindows::CloseScannerWindow() {
    events.push_back("close");
}

} // namespace vellory::test
