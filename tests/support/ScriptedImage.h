#pragma once

#include "scan/HeldImage.h"
#include "tests/support/FakeScannerLibrary.h"

namespace vellory::test {

// An image the scripted library holds: the scripted properties, and rows computed on each read
// from the image's handle and the row (FakeScannerLibrary::FillRow).
class ScriptedImage : public HeldImage {
public:
    ScriptedImage(ImageHandle handle, const FakeScannerLibrary::Image& image)
        : handle_(handle), image_(image) {}

    Info Describe() const override;
    bool CopyRow(int row, std::uint8_t* buffer) const override;

protected:
    ImageHandle handle_;
    FakeScannerLibrary::Image image_;
};

} // namespace vellory::test
