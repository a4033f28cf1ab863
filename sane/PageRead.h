#pragma once

#include "sane/DisplayImage.h"
#include "sane/ReadProgress.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vellory {

// Reading one page from the device, handed to the scanner window so that it can show progress
// and offer Cancel while the read runs, e.g. with Run() on a worker thread.
class PageRead : public std::enable_shared_from_this<PageRead> {
public:
    using ProgressCallback = std::function<void(const ReadProgress&)>;

    virtual ~PageRead() = default;

    // Starts the scan and reads every frame of the page; returns when the page is complete,
    // failed or was cancelled. Runs on whichever single thread calls it; progress is called on
    // that thread after each chunk. The window must call it exactly once before it returns
    // from ScannerWindows::ReadPage; a read that never ran counts as cancelled.
    virtual void Run(const ProgressCallback& progress) = 0;

    // Safe from any thread (not meant for a signal handler: backends may lock, join threads or
    // print in sane_cancel). Stops the read: the device is told to cancel at once while it sends
    // data, or as soon as it has started when the scan is still starting. The page is discarded
    // and the scanner window stays open.
    virtual void Cancel() = 0;

    // Safe from any thread.
    virtual ReadProgress Progress() const = 0;

    // A read whose cancel never ends (a device that hangs in it) can be left by its window,
    // which then returns from ScannerWindows::ReadPage while Run goes on, on its thread, holding
    // the read: only a read made shared (std::make_shared) can be left so. The device is then
    // the read's alone, closed when Run returns, and nothing of the page is used.
    bool CanBeAbandoned() { return !weak_from_this().expired(); }
    void Abandon() { abandoned_.store(true); }
    bool Abandoned() const { return abandoned_.load(); }

    // After Run: the image read, scaled to fit within maxWidth x maxHeight, for the window to
    // show; nullopt when the read gave none (cancelled, failed) or in a form it cannot show.
    virtual std::optional<DisplayImage> Display(int /*maxWidth*/, int /*maxHeight*/) const {
        return std::nullopt;
    }

private:
    std::atomic<bool> abandoned_{false};
};

} // namespace vellory
