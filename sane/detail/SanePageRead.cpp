#include "sane/detail/SanePageRead.h"

#include "sane/detail/DeviceStatus.h"
#include "sane/detail/DisplayConversion.h"
#include "sane/detail/SaneCall.h"
#include "sane/detail/SaneDevice.h"
#include "sane/detail/SigpipeShield.h"
#include "trace/Trace.h"

#include <new>
#include <span>
#include <string>
#include <thread>

namespace vellory {

namespace {

constexpr int kMaxFrames = 3;
// Empty reads in a row taken at full speed before the reader waits between them, so that a
// stalled frame does not spin at full CPU until it counts as stalled.
constexpr long long kPatientReads = 100;
constexpr std::chrono::milliseconds kStallPause{10};

} // namespace

SanePageRead::SanePageRead(SaneDevice& device, int page, std::vector<std::uint8_t> chunk,
                           std::unique_ptr<AcquiredImage> memory, std::shared_ptr<SaneDevice> hold,
                           std::shared_ptr<PageStream> stream, bool picture)
    : device_(device), hold_(std::move(hold)), handle_(device.Handle()), page_(page),
      chunk_(std::move(chunk)), assembler_(std::move(memory), std::move(stream), picture) {}

void SanePageRead::Run(const ProgressCallback& progress) {
    const SigpipeShield shield;
    if (ran_) {
        return;
    }
    ran_ = true;
    try {
        result_ = ReadFrames(progress);
    } catch (const std::bad_alloc&) {
        result_ = Stop("Not enough memory for the page.");
    }
    if (result_ != ReadEnd::Image) {
        image_.reset();
    }
}

std::unique_ptr<AcquiredImage> SanePageRead::TakeImage() {
    return image_ ? std::move(image_) : assembler_.TakeMemory();
}

void SanePageRead::Cancel() {
    const SigpipeShield shield;
    const std::lock_guard lock(cancelMutex_);
    cancelled_.store(true);
    if (reading_ && !device_.Lost()) {
        // SANE allows this while another thread is inside sane_read.
        SaneCall([&] { sane_cancel(handle_); },
                 [&](double ms) {
                     Trace::Line("sane_cancel during sane_read, page %d (%.1f ms)", page_, ms);
                 });
    }
}

bool SanePageRead::BeginReading() {
    const std::lock_guard lock(cancelMutex_);
    reading_ = !cancelled_.load();
    return reading_;
}

void SanePageRead::EndReading() {
    const std::lock_guard lock(cancelMutex_);
    reading_ = false;
}

SanePageRead::ReadEnd SanePageRead::Cancelled() {
    EndReading();
    if (device_.Lost()) {
        return ReadEnd::Cancelled;
    }
    SaneCall(
        [&] { sane_cancel(handle_); },
        [&](double ms) { Trace::Line("sane_cancel: page %d cancelled (%.1f ms)", page_, ms); });
    return ReadEnd::Cancelled;
}

std::optional<DisplayImage> SanePageRead::Display(int maxWidth, int maxHeight) const {
    if (result_ != ReadEnd::Image || !image_ || (image_->stream && !image_->picture)) {
        return std::nullopt;
    }
    return ToDisplayImage(*image_, maxWidth, maxHeight);
}

ReadProgress SanePageRead::Progress() const {
    ReadProgress progress;
    progress.page = page_;
    progress.frame = frame_.load();
    progress.frames = frames_.load();
    progress.bytesRead = bytesRead_.load();
    progress.bytesExpected = bytesExpected_.load();
    progress.linesRead = linesRead_.load();
    progress.linesExpected = linesExpected_.load();
    return progress;
}

void SanePageRead::Report(const ProgressCallback& progress) {
    if (progress) {
        progress(Progress());
    }
}

SanePageRead::ReadEnd SanePageRead::Stop(SANE_Status status) {
    if (ToDeviceStatus(status) == DeviceStatus::NoDocuments && bytesRead_.load() > 0) {
        // Not the end of a run: part of this sheet has come, and it is not a page.
        return Stop("The feeder ran out during a sheet (" + StatusText(status) + ").");
    }
    const ReadEnd result = ToDeviceStatus(status) == DeviceStatus::NoDocuments
                               ? ReadEnd::NoDocuments
                               : ReadEnd::Failed;
    return Stop(StatusText(status), result);
}

SanePageRead::ReadEnd SanePageRead::Stop(std::string error, ReadEnd result) {
    // Whatever went wrong, the device is told first, before anything is released; over a
    // connection that is gone, nothing is said.
    EndReading();
    SaneCall(
        [&] {
            if (!device_.Lost()) {
                sane_cancel(handle_);
            }
        },
        [&](double ms) {
            Trace::Line("sane_cancel: page %d stopped: %s (%.1f ms)", page_, error.c_str(), ms);
        });
    if (cancelled_.load()) {
        return ReadEnd::Cancelled;
    }
    error_ = std::move(error);
    return result;
}

SanePageRead::ReadEnd SanePageRead::ReadFrames(const ProgressCallback& progress) {
    for (int frame = 1;; ++frame) {
        if (cancelled_.load()) {
            return Cancelled();
        }
        if (frame > kMaxFrames) {
            return Stop("The scanner sent more frames than a colour page has.");
        }
        // Between the sheets of a feeder saned may have gone: the net backend does not survive
        // a call over the closed connection.
        device_.CheckConnection();
        if (device_.Lost()) {
            return Stop("The scanner could not be reached.");
        }
        device_.NoteStarted();
        SANE_Status status = SaneCall([&] { return sane_start(handle_); },
                                      [&](SANE_Status answer, double ms) {
                                          Trace::Line("sane_start: %s, page %d frame %d (%.1f ms)",
                                                      sane_strstatus(answer), page_, frame, ms);
                                      });
        device_.NoteStatus(status);
        if (status != SANE_STATUS_GOOD) {
            return Stop(status);
        }
        // Before the start the parameters may be estimates; now they are exact.
        SANE_Parameters parameters{};
        status = GetParameters(handle_, parameters);
        device_.NoteStatus(status);
        if (status != SANE_STATUS_GOOD) {
            return Stop(status);
        }
        const ScanParameters frameParameters = SaneDevice::ToScanParameters(parameters);
        if (const Result<void> begun = assembler_.BeginFrame(frameParameters); !begun) {
            return Stop(begun.Error());
        }
        // The most a frame of known height may deliver; -1 when the device does not know it.
        const long long frameLimit =
            parameters.lines > 0
                ? static_cast<long long>(parameters.lines) * parameters.bytes_per_line
                : -1;
        long long frameBytes = 0;
        frame_ = frame;
        frames_ = assembler_.Frames();
        linesRead_ = 0;
        linesExpected_ = parameters.lines;
        if (frame == 1 && parameters.lines > 0) {
            bytesExpected_ = static_cast<long long>(parameters.lines) * parameters.bytes_per_line *
                             assembler_.Frames();
        }
        Report(progress);

        if (!BeginReading()) {
            return Cancelled();
        }
        long long readCalls = 0;
        long long emptyReads = 0; // in a row
        Trace::Clock::time_point lastData = Trace::Clock::now();
        const Trace::Clock::time_point start = Trace::Start();
        for (;;) {
            if (cancelled_.load()) {
                return Cancelled();
            }
            // Straight into the page where its rows are the device's lines as sent; else
            // through the read buffer, to be converted or placed row by row.
            const std::span<std::uint8_t> room = assembler_.Room(chunk_.size());
            const std::span<std::uint8_t> target = room.empty() ? std::span(chunk_) : room;
            SANE_Int length = 0;
            status =
                sane_read(handle_, target.data(), static_cast<SANE_Int>(target.size()), &length);
            ++readCalls;
            device_.NoteStatus(status);
            if (Trace::On() && status != SANE_STATUS_GOOD) {
                Trace::Line("sane_read: %s after %lld calls, %lld bytes, page %d frame %d "
                            "(%.1f ms)",
                            sane_strstatus(status), readCalls, frameBytes, page_, frame,
                            Trace::Milliseconds(start));
            }
            if (!room.empty()) {
                assembler_.Placed(status == SANE_STATUS_GOOD && length > 0
                                      ? static_cast<std::size_t>(length)
                                      : 0);
            }
            if (status == SANE_STATUS_EOF) {
                break;
            }
            if (status != SANE_STATUS_GOOD) {
                return Stop(status);
            }
            frameBytes += length;
            if (frameLimit >= 0 && frameBytes > frameLimit) {
                return Stop("The scanner sent more lines than the " +
                            std::to_string(parameters.lines) + " it announced for the page.");
            }
            if (length == 0) {
                // Many calls in a row and a while without data: a slow scanner that answers a
                // read with nothing now and then makes few such calls, and one that blocks
                // until it has data never comes here.
                if (++emptyReads > kPatientReads) {
                    // A saned that died has closed its end of the connection, which shows at
                    // once; one that merely went silent shows only by the time.
                    device_.CheckConnection();
                    if (device_.Lost()) {
                        return Stop("The scanner's server closed the connection.");
                    }
                    if (Trace::Clock::now() - lastData > kStallLimit) {
                        device_.NoteLost();
                        return Stop("The scanner sent no data for " +
                                    std::to_string(kStallLimit.count()) + " seconds.");
                    }
                    std::this_thread::sleep_for(kStallPause);
                }
                continue;
            }
            emptyReads = 0;
            lastData = Trace::Clock::now();
            if (room.empty()) {
                assembler_.Add(chunk_.data(), static_cast<std::size_t>(length));
            }
            bytesRead_ += length;
            linesRead_ = assembler_.RowsInFrame();
            Report(progress);
        }
        EndReading();
        assembler_.EndFrame();
        if (assembler_.RowsInFrame() == 0) {
            return Stop("The scanner ended the page before its first line.", ReadEnd::Empty);
        }
        if (frameParameters.lastFrame) {
            break;
        }
    }
    if (cancelled_.load()) {
        return Cancelled();
    }
    Result<std::unique_ptr<AcquiredImage>> finished = assembler_.Finish();
    if (!finished) {
        return Stop(finished.Error());
    }
    image_ = std::move(*finished);
    return ReadEnd::Image;
}

} // namespace vellory
