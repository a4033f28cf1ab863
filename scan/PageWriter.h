#pragma once

#include "scan/ImageHandle.h"
#include "scan/ImageInfo.h"
#include "scan/TiffResult.h"

#include <string>

namespace vellory {

// Writes one locked image to one file. The batch depends on this seam so that its tests can
// make the writer fail in ways a real disk rarely does on demand.
class PageWriter {
public:
    virtual ~PageWriter() = default;
    virtual TiffResult WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                                     ImageHandle image) = 0;
};

} // namespace vellory
