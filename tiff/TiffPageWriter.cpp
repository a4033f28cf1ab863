#include "tiff/TiffPageWriter.h"

#include "scan/ScannerLibrary.h"

namespace vellory {

TiffPageWriter::TiffPageWriter(ScannerLibrary& library) : library_(library) {}

TiffResult TiffPageWriter::WriteTiffPage(const std::string&, const ImageInfo&, ImageHandle) {
    return TiffOpenFailed; // placeholder until the writer lands
}

} // namespace vellory
