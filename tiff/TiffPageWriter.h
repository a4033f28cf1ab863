#pragma once

#include "scan/PageWriter.h"
#include "tiff/TiffWriteBuffer.h"

#include <memory>
#include <string>

namespace vellory {

class FileReplacement;
class ScannerLibrary;
class TiffPageStream;

// Writes one image as one uncompressed little-endian TIFF file through libtiff. The file is
// staged beside its name and renamed when complete, or written in place where no rename can
// replace it (files/FileReplacement.h). A page streamed while it was scanned (StreamTo) is only
// completed here: its directory, the sync and the rename. Otherwise, or where the stream cannot
// serve (a height not known beforehand, another name), the rows are read from the scanner
// library one at a time; where a rename is refused only at the end, they are read a second time
// for the in-place write. Why a page failed is kept for the batch (LastFailure), which shows it
// to the user.
class TiffPageWriter : public PageWriter {
public:
    explicit TiffPageWriter(ScannerLibrary& library);
    ~TiffPageWriter() override;

    std::shared_ptr<PageStream> StreamTo(const std::string& fullPath,
                                         const FileIdentity& checked) override;
    WriteStatus WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
                              const FileIdentity& checked) override;
    std::string LastFailure() const override;

private:
    WriteStatus WriteFromRows(const std::string& fullPath, const ImageInfo& info, ImageHandle image,
                              const FileIdentity& checked);
    // Syncs and renames a complete file, writing it again in place where the rename is refused.
    WriteStatus Commit(FileReplacement& file, const std::string& fullPath, const ImageInfo& info,
                       ImageHandle image);
    // One pass over the image's rows into the empty file `fd`, up to libtiff's flush.
    WriteStatus WritePage(int fd, const std::string& fullPath, const ImageInfo& info,
                          ImageHandle image);
    // Keeps errno's text as the page's reason unless it has one already: the first failure is
    // the cause, what follows it (a close, a cleanup) only its consequence.
    void NoteSystemReason(const std::string& fullPath, const char* what);
    // A row or the flush failed: the system's reason, where it gave one.
    WriteStatus WriteFailed(const std::string& fullPath);

    // libtiff's output buffer for the next page, where no page still holds it.
    std::shared_ptr<TiffOutputBuffer> SpareOutputBuffer();

    ScannerLibrary& library_;
    std::weak_ptr<TiffPageStream> stream_; // the last one given, while the library holds it
    std::shared_ptr<TiffOutputBuffer> output_;
    std::string systemReason_; // errno's text at the page's first failure
    std::string tiffReason_;   // libtiff's first message about the page
};

} // namespace vellory
