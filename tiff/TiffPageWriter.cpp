#include "tiff/TiffPageWriter.h"

#include "files/FileReplacement.h"
#include "scan/ScannerLibrary.h"
#include "tiff/TiffWriteBuffer.h"
#include "trace/Trace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <tiffio.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace vellory {

namespace {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct RowBufferFree {
    void operator()(void* buffer) const { _TIFFfree(buffer); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

} // namespace

TiffPageWriter::TiffPageWriter(ScannerLibrary& library) : library_(library) {}

void TiffPageWriter::NoteSystemReason(const std::string& fullPath, const char* what) {
    const char* reason = std::strerror(errno);
    if (Trace::On()) {
        Trace::Line("tiff: %s \"%s\": %s", what, fullPath.c_str(), reason);
    }
    if (systemReason_.empty()) {
        systemReason_ = reason;
    }
}

int TiffPageWriter::KeepTiffMessage(TIFF*, void* writer, const char* module, const char* format,
                                    va_list arguments) {
    auto& self = *static_cast<TiffPageWriter*>(writer);
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    if (Trace::On()) {
        Trace::Line("tiff: %s: %s", module != nullptr ? module : "", message);
    }
    if (self.tiffReason_.empty()) {
        self.tiffReason_ = message;
    }
    return 1; // told through the batch, not on the process's standard error
}

WriteStatus TiffPageWriter::WriteFailed(const std::string& fullPath) {
    // libtiff's own message says only "Write error"; the system's reason ("No space left on
    // device", "File too large") tells the user what to mend.
    if (errno != 0) {
        NoteSystemReason(fullPath, "Cannot write the page");
    }
    return TiffWriteFailed;
}

std::string TiffPageWriter::LastFailure() const {
    return systemReason_.empty() ? tiffReason_ : systemReason_;
}

WriteStatus TiffPageWriter::WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                                          ImageHandle image, const FileIdentity& checked) {
    systemReason_.clear();
    tiffReason_.clear();
    // Staged beside the final name and renamed when complete; in place where no rename can
    // replace the file (see FileReplacement).
    FileReplacement file(fullPath, {.inPlace = true, .newFileMode = 0666, .expected = checked});
    if (!file.Open()) {
        if (file.NameTaken()) {
            return TiffNameTaken;
        }
        NoteSystemReason(fullPath, "Cannot open the file for writing");
        return TiffOpenFailed;
    }
    WriteStatus result = WritePage(file.Fd(), fullPath, info, image);
    if (result != TiffWritten) {
        return result; // the replacement goes: no half page under the name
    }
    FileReplacement::CommitStatus committed = file.Commit();
    if (committed == FileReplacement::CommitStatus::RenameRefused) {
        // Refused where nothing could tell beforehand (a file system or a security policy that
        // allows writing the file but not renaming over it). The image is still held: the page
        // is written again, in place, with the same checks, rather than lost.
        if (!file.WriteInPlace()) {
            if (file.NameTaken()) {
                return TiffNameTaken;
            }
            NoteSystemReason(fullPath, "Cannot write the file in place");
            return TiffWriteFailed;
        }
        if (WritePage(file.Fd(), fullPath, info, image) != TiffWritten) {
            return TiffWriteFailed;
        }
        committed = file.Commit();
    }
    if (file.NameTaken()) {
        return TiffNameTaken;
    }
    if (committed != FileReplacement::CommitStatus::Done) {
        NoteSystemReason(fullPath, "Cannot store the written file on disk");
        return TiffWriteFailed;
    }
    return TiffWritten;
}

WriteStatus TiffPageWriter::WritePage(int fd, const std::string& fullPath, const ImageInfo& info,
                                      ImageHandle image) {
    // libtiff closes the descriptor it is given; the replacement keeps its own to sync it.
#ifdef _WIN32
    const int handed = ::_dup(fd); // not inherited: the file's handle is not inheritable
#else
    const int handed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
    if (handed < 0) {
        NoteSystemReason(fullPath, "Cannot open the file for writing");
        return TiffOpenFailed;
    }
    // Declared before the handle so that the file is closed before its row buffer is freed.
    std::unique_ptr<void, RowBufferFree> buffer;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffPageWriter::KeepTiffMessage, this);
    }
    std::unique_ptr<TIFF, TiffCloser> tif(
        TIFFFdOpenExt(handed, fullPath.c_str(), "w", options.get()));
    if (!tif) {
        ::close(handed);
        return TiffOpenFailed;
    }

    const bool colour = info.depth == 24 || info.depth == 48;
    const std::uint32_t rowCount = info.height < 0 ? 0u - static_cast<std::uint32_t>(info.height)
                                                   : static_cast<std::uint32_t>(info.height);
    if (info.xResolution > 0 && info.yResolution > 0) {
        // No ResolutionUnit entry: readers take the values as pixels per inch, TIFF's default.
        TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<double>(info.xResolution));
        TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<double>(info.yResolution));
    } else {
        // A scanner that gave no resolution: 0 is no valid TIFF resolution, so the page says it
        // has no absolute size, with square pixels.
        TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 1.0);
        TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 1.0);
        TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    }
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
        NoteSystemReason(fullPath, "Cannot hold a row of the page");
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
        errno = 0;
        if (TIFFWriteScanline(tif.get(), row, r, 0) != 1) {
            return WriteFailed(fullPath);
        }
    }

    // With uncompressed strips libtiff holds data until its buffer is full, and TIFFClose
    // reports nothing: only the flush (and the replacement's sync) tell whether the page reached
    // the disk.
    errno = 0;
    if (TIFFFlush(tif.get()) != 1) {
        return WriteFailed(fullPath);
    }
    return TiffWritten;
}

} // namespace vellory
