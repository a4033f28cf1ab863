#pragma once

#include "tests/support/FakeScannerLibrary.h"

namespace vellory::test {

// A scripted scanner library whose row reads stop for good at one row: the page being written
// stays in the middle of its write until a signal ends the process. Before it stops it writes a
// byte to `notify`, so that a parent process knows when to send the signal. For child processes.
class StallingScannerLibrary : public FakeScannerLibrary {
public:
    StallingScannerLibrary(int stallRow, int notify) : stallRow_(stallRow), notify_(notify) {}

    int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) override;
    int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) override;

private:
    void StallAt(int row) const;

    int stallRow_;
    int notify_;
};

} // namespace vellory::test
