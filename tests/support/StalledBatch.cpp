/*
 * Forks a child that runs a one-page batch against a library stalling at row 5, and learns over a
 * pipe when that row is reached. The caller gets the child's pid and has to end and reap the child
 * itself.
 */
#include "tests/support/StalledBatch.h"

#include "scan/ControlIds.h"
#include "scan/ScanBatch.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/StallingScannerLibrary.h"
#include "tiff/TiffPageWriter.h"

#include <poll.h>
#include <unistd.h>

namespace vellory::test {

StalledBatch StartStalledBatch(const std::string& folder, const std::function<void()>& prepare) {
    StalledBatch batch;
    int stalled[2];
    if (::pipe(stalled) != 0) {
        return batch;
    }
    batch.child = ::fork();
    if (batch.child == 0) {
        ::close(stalled[0]);
        prepare();
        StallingScannerLibrary library(5, stalled[1]);
        library.Deliver(FakeScannerLibrary::Image{300, 300, 40, 30, 24, 120});
        ScriptedHost host;
        host.SetField(IDC_OUTPUT_DIRECTORY, folder);
        host.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
        host.SetField(IDC_BEGINNING_INDEX, "1");
        host.Answer("y");
        TiffPageWriter writer(library);
        ScanBatch(host, library, writer).Run();
        ::_exit(0);
    }
    ::close(stalled[1]);
    // A child that exits early closes the last write end: poll then wakes at once, but read gives
    // 0, so the flag stays false.
    pollfd ready{stalled[0], POLLIN, 0};
    char byte = 0;
    batch.stoppedInThePage =
        batch.child > 0 && ::poll(&ready, 1, 30000) == 1 && ::read(stalled[0], &byte, 1) == 1;
    ::close(stalled[0]);
    return batch;
}

} // namespace vellory::test
