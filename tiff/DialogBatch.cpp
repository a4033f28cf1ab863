/*
 * Runs one scan batch to its end through a TIFF page writer, ignoring calls made meanwhile.
 */
#include "tiff/DialogBatch.h"

#include "scan/ScanBatch.h"
#include "tiff/TiffPageWriter.h"

namespace vellory {

void DialogBatch::Run(ScanHost& dialog) {
    if (running_) {
        return;
    }
    running_ = true;
    TiffPageWriter writer(library_);
    ScanBatch(dialog, library_, writer).Run();
    running_ = false;
}

} // namespace vellory
