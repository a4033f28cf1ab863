#include "tiff/TiffPageWriter.h"

#include "scan/ScannerLibrary.h"
#include "tiff/StagedFile.h"
#include "tiff/TiffWriteBuffer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <unistd.h>

namespace vellory {

namespace {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct RowBufferFree {
    void operator()(void* buffer) const { _TIFFfree(buffer); }
};

// libtiff's default handlers print these like its own messages, naming the file.
void ReportSystemError(const std::string& fullPath, const char* what) {
    TIFFErrorExt(nullptr, fullPath.c_str(), "%s: %s", what, std::strerror(errno));
}

} // namespace

TiffPageWriter::TiffPageWriter(ScannerLibrary& library) : library_(library) {}

TiffResult TiffPageWriter::WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                                         ImageHandle image) {
    StagedFile staged(fullPath);
    // Declared before the handle so that the file is closed before its row buffer is freed.
    std::unique_ptr<void, RowBufferFree> buffer;
    std::unique_ptr<TIFF, TiffCloser> tif;
    if (staged.Staged()) {
        tif.reset(TIFFFdOpen(staged.Fd(), fullPath.c_str(), "w"));
        if (tif) {
            staged.HandOver();
        }
    } else {
        tif.reset(TIFFOpen(fullPath.c_str(), "w"));
    }
    if (!tif) {
        return TiffOpenFailed;
    }

    const bool colour = info.depth == 24 || info.depth == 48;
    const std::uint32_t rowCount = info.height < 0 ? 0u - static_cast<std::uint32_t>(info.height)
                                                   : static_cast<std::uint32_t>(info.height);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<double>(info.xResolution));
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<double>(info.yResolution));
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(info.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, rowCount);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, colour ? info.depth / 3 : info.depth);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    // The buffer is exactly one scanline, never the scanner's longer stored row.
    buffer.reset(_TIFFmalloc(TIFFScanlineSize(tif.get())));
    if (!buffer) {
        return TiffWriteFailed;
    }
    // The stored row's byte count serves as a row count here; 0 or less asks libtiff for its
    // own default.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(tif.get(), static_cast<std::uint32_t>(info.rowBytes)));
    if (rowCount > 0 && !TIFFWriteBufferSetup(tif.get(), nullptr, kTiffWriteBufferBytes)) {
        return TiffWriteFailed;
    }

    auto* row = static_cast<std::uint8_t*>(buffer.get());
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        if (info.depth == 24) {
            library_.ReadRowRGB(image, static_cast<int>(r), row);
        } else {
            library_.ReadRow(image, static_cast<int>(r), row);
        }
        // libtiff 4.5 reports a failed write with 0, not a negative value.
        if (TIFFWriteScanline(tif.get(), row, r, 0) != 1) {
            return TiffWriteFailed;
        }
    }

    // With uncompressed strips libtiff holds data until its buffer is full, and TIFFClose
    // reports nothing: only the flush and the sync tell whether the page reached the disk.
    if (TIFFFlush(tif.get()) != 1) {
        return TiffWriteFailed;
    }
    if (::fsync(TIFFFileno(tif.get())) != 0) {
        ReportSystemError(fullPath, "Cannot sync the written file to disk");
        return TiffWriteFailed;
    }
    tif.reset();
    buffer.reset();
    if (staged.Staged() && !staged.Commit()) {
        ReportSystemError(fullPath, "Cannot move the written file into place");
        return TiffWriteFailed;
    }
    return TiffWritten;
}

} // namespace vellory
