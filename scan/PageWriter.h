#pragma once

#include "files/FileIdentity.h"
#include "scan/ImageHandle.h"
#include "scan/ImageInfo.h"
#include "scan/PageStream.h"
#include "scan/WriteStatus.h"

#include <memory>
#include <string>

namespace vellory {

// Writes one locked image to one file. The batch depends on this seam so that its tests can
// make the writer fail in ways a real disk rarely does on demand. `checked` is what the name held
// when the batch tested it: the file the user agreed to overwrite, or none; anything else found
// there gives TiffNameTaken.
class PageWriter {
public:
    virtual ~PageWriter() = default;
    virtual WriteStatus WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                                      ImageHandle image, const FileIdentity& checked) = 0;
    // A stream for the image about to be acquired for `fullPath`, or nullptr where this writer
    // takes images only whole. WriteTiffPage for the same name and check then finishes what the
    // stream received instead of writing the page again.
    virtual std::shared_ptr<PageStream> StreamTo(const std::string& /*fullPath*/,
                                                 const FileIdentity& /*checked*/) {
        return nullptr;
    }
    // Why the last page that gave TiffOpenFailed or TiffWriteFailed failed: the first reason the
    // system gave ("No space left on device", "File too large"), else the TIFF library's own;
    // empty when nothing said why.
    virtual std::string LastFailure() const { return {}; }
};

} // namespace vellory
