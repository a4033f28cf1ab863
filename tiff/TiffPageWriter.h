#pragma once

#include "scan/PageWriter.h"

#include <cstdarg>
#include <string>

struct tiff;
typedef struct tiff TIFF;

namespace vellory {

class ScannerLibrary;

// Writes one image as one uncompressed little-endian TIFF file through libtiff, streaming the
// rows from the scanner library one at a time. The file is staged beside its name and renamed
// when complete, or written in place where no rename can replace it (files/FileReplacement.h);
// where a rename is refused only at the end, the rows are read a second time for the in-place
// write. Why a page failed is kept for the batch (LastFailure), which shows it to the user.
class TiffPageWriter : public PageWriter {
public:
    explicit TiffPageWriter(ScannerLibrary& library);

    WriteStatus WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
                              const FileIdentity& checked) override;
    std::string LastFailure() const override;

private:
    // One pass over the image into the empty file `fd`, up to libtiff's flush.
    WriteStatus WritePage(int fd, const std::string& fullPath, const ImageInfo& info,
                          ImageHandle image);
    // Keeps errno's text as the page's reason unless it has one already: the first failure is
    // the cause, what follows it (a close, a cleanup) only its consequence.
    void NoteSystemReason(const std::string& fullPath, const char* what);
    // A row or the flush failed: the system's reason, where it gave one.
    WriteStatus WriteFailed(const std::string& fullPath);
    // libtiff's error handler for the page's file: keeps its first message, which then reaches
    // the user through the batch rather than the process's standard error.
    static int KeepTiffMessage(TIFF* tif, void* writer, const char* module, const char* format,
                               va_list arguments);

    ScannerLibrary& library_;
    std::string systemReason_; // errno's text at the page's first failure
    std::string tiffReason_;   // libtiff's first message about the page
};

} // namespace vellory
