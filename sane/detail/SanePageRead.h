#pragma once

#include "sane/PageRead.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/ImageAssembler.h"

#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellory {

// One page read from an open device: sane_start for each frame, the parameters read right after
// it, then the frame read in chunks until its end.
class SanePageRead : public PageRead {
public:
    enum class Result { NotRun, Image, Cancelled, NoDocuments, Empty, Failed };

    // chunk is the read buffer the library keeps between pages; at least 32 KiB. memory is an
    // earlier image whose buffer the page may fill again (see ImageAssembler).
    SanePageRead(SANE_Handle handle, int page, std::vector<std::uint8_t>& chunk,
                 std::unique_ptr<AcquiredImage> memory = nullptr);

    void Run(const ProgressCallback& progress) override;
    void Cancel() override;
    ReadProgress Progress() const override;

    Result Outcome() const { return result_; }
    // SANE's message for a failure.
    const std::string& Error() const { return error_; }
    // The page when Outcome() is Image. Otherwise no image, only memory to fill with the next
    // page (nullptr when there is none): never hand it over as a page.
    std::unique_ptr<AcquiredImage> TakeImage();

private:
    Result ReadFrames(const ProgressCallback& progress);
    Result Stop(SANE_Status status);
    Result Stop(std::string error, Result result = Result::Failed);
    void Report(const ProgressCallback& progress);

    const SANE_Handle handle_;
    const int page_;
    std::vector<std::uint8_t>& chunk_;
    ImageAssembler assembler_;
    std::unique_ptr<AcquiredImage> image_;
    Result result_ = Result::NotRun;
    std::string error_;
    bool ran_ = false;

    std::atomic<bool> cancelled_{false};
    std::atomic<int> frame_{0};
    std::atomic<int> frames_{1};
    std::atomic<long long> bytesRead_{0};
    std::atomic<long long> bytesExpected_{-1};
    std::atomic<int> linesRead_{0};
    std::atomic<int> linesExpected_{-1};
};

} // namespace vellory
