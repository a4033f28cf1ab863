#pragma once

#include "scan/PageWriter.h"

namespace vellory {

class ScannerLibrary;

// Writes one image as one uncompressed little-endian TIFF file through libtiff, streaming the
// rows from the scanner library one at a time. The file is staged beside its name and renamed
// when complete, or written in place where no rename can replace it (files/FileReplacement.h);
// where a rename is refused only at the end, the rows are read a second time for the in-place
// write.
class TiffPageWriter : public PageWriter {
public:
    explicit TiffPageWriter(ScannerLibrary& library);

    TiffResult WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
                             const FileIdentity& checked) override;

private:
    // One pass over the image into the empty file `fd`, up to libtiff's flush.
    TiffResult WritePage(int fd, const std::string& fullPath, const ImageInfo& info,
                         ImageHandle image);

    ScannerLibrary& library_;
};

} // namespace vellory
