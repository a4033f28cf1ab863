#pragma once

#include "scan/ScannerLibrary.h"

namespace vellory {

// Stand-in until the TWAIN library is merged: no source, so every batch ends at its first
// acquisition.
class TwainScannerLibrary : public ScannerLibrary {
public:
    TwainScannerLibrary() = default;
    ~TwainScannerLibrary() override = default;

    int SelectSource(OwnerWindow owner) override;
    int OpenSource() override;
    int SetMultiTransfer(int enable) override;
    ImageHandle AcquireImage(OwnerWindow owner) override;
    int SourceState() override;
    int LockImage(ImageHandle image) override;
    double QueryXResolution(ImageHandle image) override;
    double QueryYResolution(ImageHandle image) override;
    int QueryWidth(ImageHandle image) override;
    int QueryHeight(ImageHandle image) override;
    int QueryDepth(ImageHandle image) override;
    int QueryRowBytes(ImageHandle image) override;
    int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) override;
    int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) override;
    int UnlockImage(ImageHandle image) override;
    int FreeImage(ImageHandle image) override;
    int CloseSource() override;
};

} // namespace vellory
