#pragma once

#include "sane/ReadProgress.h"

#include <cstdio>

namespace vellory {

// "Scanning page N..." on standard error. On a terminal the same line then carries a bar that is
// redrawn in place as the page is read; elsewhere (a log, a pipe) the line is written once.
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, bool terminal);

    // Nothing shows until the first Update.
    void Begin(int page);
    void Update(const ReadProgress& progress);
    // Ends the line.
    void End();

private:
    void Draw(int percent, long long bytes);

    std::FILE* stream_;
    bool terminal_;
    int page_ = 0;
    int shownPercent_ = -1;
    long long shownBytes_ = -1;
    bool open_ = false; // the line for this page has been started
};

} // namespace vellory
