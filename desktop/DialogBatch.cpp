#include "desktop/DialogBatch.h"

#include "scan/ScanBatch.h"
#include "tiff/TiffPageWriter.h"

namespace vellory {

namespace {

// Holds the guard for one run and lets go of it however the run ends, a throw included: a
// batch that threw (std::bad_alloc on a large page) must not leave Scan dead.
class RunningFlag {
public:
    explicit RunningFlag(bool& running) : running_(running) { running_ = true; }
    ~RunningFlag() { running_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& running_;
};

} // namespace

void DialogBatch::Run(ScanHost& dialog) {
    if (running_) {
        return;
    }
    const RunningFlag running(running_);
    TiffPageWriter writer(library_);
    ScanBatch(dialog, library_, writer).Run();
}

} // namespace vellory
