/*
 * Both row readers pass through StallAt before the base class, so the chosen row is announced but
 * never delivered, while other rows go through unchanged.
 */
#include "tests/support/StallingScannerLibrary.h"

#include <unistd.h>

namespace vellory::test {

int StallingScannerLibrary::ReadRow(ImageHandle image, int row, std::uint8_t* buffer) {
    StallAt(row);
    return FakeScannerLibrary::ReadRow(image, row, buffer);
}

int StallingScannerLibrary::ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) {
    StallAt(row);
    return FakeScannerLibrary::ReadRowRGB(image, row, buffer);
}

void StallingScannerLibrary::StallAt(int row) const {
    if (row != stallRow_) {
        return;
    }
    const char byte = 's';
    // The result is dropped on purpose: the stall goes ahead whether or not the byte got out.
    [[maybe_unused]] const ssize_t written = ::write(notify_, &byte, 1);
    for (;;) {
        ::pause(); // a handled signal returns here, and the read stays stopped
    }
}

} // namespace vellory::test
