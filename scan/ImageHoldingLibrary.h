#pragma once

#include "scan/HeldImages.h"
#include "scan/ScannerLibrary.h"

namespace vellory {

// A scanner library whose images are held in a HeldImages table: every image operation but
// FreeImage, which a library extends with what freeing an image means for its source, is
// answered from the table and its rules.
class ImageHoldingLibrary : public ScannerLibrary {
public:
    int LockImage(ImageHandle image) override { return images_.LockImage(image); }
    double QueryXResolution(ImageHandle image) override { return images_.QueryXResolution(image); }
    double QueryYResolution(ImageHandle image) override { return images_.QueryYResolution(image); }
    int QueryWidth(ImageHandle image) override { return images_.QueryWidth(image); }
    int QueryHeight(ImageHandle image) override { return images_.QueryHeight(image); }
    int QueryDepth(ImageHandle image) override { return images_.QueryDepth(image); }
    int QueryRowBytes(ImageHandle image) override { return images_.QueryRowBytes(image); }
    int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) override {
        return images_.ReadRow(image, row, buffer);
    }
    int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) override {
        return images_.ReadRowRGB(image, row, buffer);
    }
    int UnlockImage(ImageHandle image) override { return images_.UnlockImage(image); }

protected:
    HeldImages images_;
};

} // namespace vellory
