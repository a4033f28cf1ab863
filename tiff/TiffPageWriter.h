#pragma once

#include "scan/PageWriter.h"

namespace vellory {

class ScannerLibrary;

// Writes one image as one uncompressed little-endian TIFF file through libtiff, streaming the
// rows from the scanner library one at a time.
class TiffPageWriter : public PageWriter {
public:
    explicit TiffPageWriter(ScannerLibrary& library);

    TiffResult WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                             ImageHandle image) override;

private:
    ScannerLibrary& library_;
};

} // namespace vellory
