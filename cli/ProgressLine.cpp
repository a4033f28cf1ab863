#include "cli/ProgressLine.h"

#include <string>

namespace vellory {

namespace {

constexpr int kBarWidth = 30;
// Without a known size the byte count is redrawn at most once per this many bytes.
constexpr long long kBytesStep = 256 * 1024;

} // namespace

ProgressLine::ProgressLine(std::FILE* stream, bool terminal)
    : stream_(stream), terminal_(terminal) {}

void ProgressLine::Begin(int page) {
    page_ = page;
    shownPercent_ = -1;
    shownBytes_ = -kBytesStep;
    open_ = false;
}

void ProgressLine::Update(const ReadProgress& progress) {
    // The line appears with the first report, once the scan has started: an attempt that finds
    // the feeder empty shows nothing.
    if (!open_) {
        open_ = true;
        if (!terminal_) {
            std::fprintf(stream_, "Scanning page %d...\n", page_);
            std::fflush(stream_);
        }
    }
    if (!terminal_) {
        return;
    }
    if (progress.bytesExpected > 0) {
        const long long done = progress.bytesRead < progress.bytesExpected ? progress.bytesRead
                                                                           : progress.bytesExpected;
        const int percent = static_cast<int>(done * 100 / progress.bytesExpected);
        if (percent != shownPercent_) {
            Draw(percent, -1);
        }
    } else if (progress.bytesRead - shownBytes_ >= kBytesStep) {
        // A device that does not know the height (a hand scanner): bytes only.
        Draw(-1, progress.bytesRead);
    }
}

void ProgressLine::End() {
    if (!open_) {
        return;
    }
    open_ = false;
    if (terminal_) {
        std::fputs("\n", stream_);
        std::fflush(stream_);
    }
}

void ProgressLine::Draw(int percent, long long bytes) {
    std::string line = "\rScanning page " + std::to_string(page_) + "... ";
    if (percent >= 0) {
        const int filled = percent * kBarWidth / 100;
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                std::to_string(percent) + "%";
        shownPercent_ = percent;
    } else {
        line += std::to_string(bytes / 1024) + " KiB";
        shownBytes_ = bytes;
    }
    // Clears what a longer earlier drawing left at the end of the line.
    line += "\x1b[K";
    std::fputs(line.c_str(), stream_);
    std::fflush(stream_);
}

} // namespace vellory
