#pragma once

#include "tests/support/FakeScannerLibrary.h"

#include <functional>

namespace vellory::test {

// A scripted scanner library that lets the test act while an image is acquired, as a user can
// while the scanner's window is open.
class ProbingLibrary : public FakeScannerLibrary {
public:
    std::function<void()> onAcquire;

    ImageHandle AcquireImage(OwnerWindow owner) override {
        if (onAcquire) {
            onAcquire();
        }
        return FakeScannerLibrary::AcquireImage(owner);
    }
};

} // namespace vellory::test
