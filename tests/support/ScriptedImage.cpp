/*
 * Serves a held image's properties and rows from its scripted description; CopyRow writes
 * ScanlineBytes bytes, so the buffer must hold that many.
 */
#include "tests/support/ScriptedImage.h"

namespace vellory::test {

HeldImage::Info ScriptedImage::Describe() const {
    return {image_.xResolution, image_.yResolution, image_.width,
            image_.height,      image_.depth,       image_.rowBytes};
}

bool ScriptedImage::CopyRow(int row, std::uint8_t* buffer) const {
    FakeScannerLibrary::FillRow(handle_, row, buffer, FakeScannerLibrary::ScanlineBytes(image_));
    return true;
}

} // namespace vellory::test
