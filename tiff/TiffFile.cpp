#include "tiff/TiffFile.h"

#include "files/DuplicateDescriptor.h"
#include "tiff/TiffWriteBuffer.h"
#include "trace/Trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tiffio.h>
#include <unistd.h>

namespace vellory {

namespace {

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

} // namespace

void TiffFile::Closer::operator()(TIFF* tif) const {
    TIFFClose(tif);
}

void TiffFile::BufferFree::operator()(void* buffer) const {
    _TIFFfree(buffer);
}

TiffFile::TiffFile() = default;
TiffFile::~TiffFile() = default;

int TiffFile::KeepMessage(TIFF*, void* file, const char* module, const char* format,
                          va_list arguments) {
    auto& self = *static_cast<TiffFile*>(file);
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    if (Trace::On()) {
        Trace::Line("tiff: %s: %s", module != nullptr ? module : "", message);
    }
    if (self.message_.empty()) {
        self.message_ = message;
    }
    return 1; // told through the batch, not on the process's standard error
}

bool TiffFile::Open(int fd, const std::string& name) {
    const int handed = DuplicateDescriptor(fd);
    if (handed < 0) {
        return false;
    }
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffFile::KeepMessage, this);
    }
    tif_.reset(TIFFFdOpenExt(handed, name.c_str(), "w", options.get()));
    if (!tif_) {
        ::close(handed);
        errno = 0;
        return false;
    }
    return true;
}

bool TiffFile::Describe(const ImageInfo& info, std::uint32_t rows, std::uint8_t* output) {
    TIFF* tif = tif_.get();
    const bool colour = info.depth == 24 || info.depth == 48;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(info.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, colour ? info.depth / 3 : info.depth);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    // The buffer is exactly one scanline, never the scanner's longer stored row.
    rowSize_ = TIFFScanlineSize(tif);
    errno = 0;
    buffer_.reset(_TIFFmalloc(rowSize_));
    if (!buffer_) {
        errno = ENOMEM;
        return false;
    }
    // The stored row's byte count serves as a row count here; 0 or less asks libtiff for its
    // own default.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(info.rowBytes)));
    nextRow_ = 0;
    errno = 0;
    return TIFFWriteBufferSetup(tif, output, kTiffWriteBufferBytes) != 0;
}

bool TiffFile::WriteRow() {
    // libtiff 4.5 reports a failed write with 0, not a negative value.
    errno = 0;
    return TIFFWriteScanline(tif_.get(), buffer_.get(), nextRow_++, 0) == 1;
}

bool TiffFile::WriteRow(const std::uint8_t* row) {
    std::memcpy(buffer_.get(), row, static_cast<std::size_t>(rowSize_));
    return WriteRow();
}

bool TiffFile::FlushRows() {
    if (!tif_) {
        return true; // finished: every row is in the file, or the flush that failed said so
    }
    errno = 0;
    return TIFFFlushData(tif_.get()) == 1;
}

bool TiffFile::Finish(const ImageInfo& info) {
    TIFF* tif = tif_.get();
    if (info.xResolution > 0 && info.yResolution > 0) {
        // No ResolutionUnit entry: readers take the values as pixels per inch, TIFF's default.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(info.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(info.yResolution));
    } else {
        // A scanner that gave no resolution: 0 is no valid TIFF resolution, so the page says it
        // has no absolute size, with square pixels.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    }
    // With uncompressed strips libtiff holds data until its buffer is full, and TIFFClose
    // reports nothing: only the flush (and the replacement's sync) tell whether the page reached
    // the disk.
    errno = 0;
    const bool flushed = TIFFFlush(tif) == 1;
    const int error = errno;
    tif_.reset();
    errno = error;
    return flushed;
}

} // namespace vellory
