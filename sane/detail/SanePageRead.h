#pragma once

#include "sane/PageRead.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/ImageAssembler.h"

#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellory {

class SaneDevice;

// One page read from an open device: sane_start for each frame, the parameters read right after
// it, then the frame read in chunks until its end. A page is whole or it is none: a frame longer
// than its announced height, a feeder that runs out during a sheet, a cancel or an error give no
// image. A frame shorter than announced is a shorter page: feeders that detect the length of a
// sheet announce the longest and stop at the sheet's end.
class SanePageRead : public PageRead {
public:
    enum class ReadEnd { NotRun, Image, Cancelled, NoDocuments, Empty, Failed };

    // A frame whose reads bring nothing for this long, call after call, has stalled: the net
    // backend answers every read with nothing, at once and for good, once saned's end of the
    // data connection is gone.
    static constexpr std::chrono::seconds kStallLimit{10};

    // chunk is the read buffer, at least 32 KiB, which the library keeps between pages
    // (TakeChunk). memory is an earlier image whose buffer the page may fill again (see
    // ImageAssembler). The device is told of errors that may mean its connection is gone
    // (SaneDevice::NoteStatus). `hold`, where given, owns the device: a read its window leaves
    // (PageRead::Abandoned) keeps the device open until Run returns, and closes it then.
    // `stream`, where given, takes the page's rows as they come, and `picture` says whether a
    // picture of such a page is sampled for Display (see ImageAssembler).
    SanePageRead(SaneDevice& device, int page, std::vector<std::uint8_t> chunk,
                 std::unique_ptr<AcquiredImage> memory = nullptr,
                 std::shared_ptr<SaneDevice> hold = nullptr,
                 std::shared_ptr<PageStream> stream = nullptr, bool picture = true);

    void Run(const ProgressCallback& progress) override;
    void Cancel() override;
    ReadProgress Progress() const override;
    std::optional<DisplayImage> Display(int maxWidth, int maxHeight) const override;

    ReadEnd Outcome() const { return result_; }
    // SANE's message for a failure.
    const std::string& Error() const { return error_; }
    // The page when Outcome() is Image. Otherwise no image, only memory to fill with the next
    // page (nullptr when there is none): never hand it over as a page.
    std::unique_ptr<AcquiredImage> TakeImage();
    // The read buffer, for the next page.
    std::vector<std::uint8_t> TakeChunk() { return std::move(chunk_); }

private:
    ReadEnd ReadFrames(const ProgressCallback& progress);
    ReadEnd Stop(SANE_Status status);
    ReadEnd Stop(std::string error, ReadEnd result = ReadEnd::Failed);
    ReadEnd Cancelled();
    // Between these two, and only then, Cancel calls sane_cancel from its own thread: while the
    // reading thread waits in sane_read. Elsewhere a cancel is only noted, and the reading thread
    // tells the device at its next step. A sane_cancel that lands inside sane_start can leave the
    // cancelled scan's data to the next one (the test backend mixes rows of both), and over the
    // network it would cross another request on the same connection.
    bool BeginReading();
    void EndReading();
    void Report(const ProgressCallback& progress);

    SaneDevice& device_;
    const std::shared_ptr<SaneDevice> hold_;
    const SANE_Handle handle_;
    const int page_;
    std::vector<std::uint8_t> chunk_;
    ImageAssembler assembler_;
    std::unique_ptr<AcquiredImage> image_;
    ReadEnd result_ = ReadEnd::NotRun;
    std::string error_;
    bool ran_ = false;

    std::mutex cancelMutex_; // orders Cancel's sane_cancel against the reading thread's calls
    bool reading_ = false;   // guarded by cancelMutex_
    std::atomic<bool> cancelled_{false};
    std::atomic<int> frame_{0};
    std::atomic<int> frames_{1};
    std::atomic<long long> bytesRead_{0};
    std::atomic<long long> bytesExpected_{-1};
    std::atomic<int> linesRead_{0};
    std::atomic<int> linesExpected_{-1};
};

} // namespace vellory
