#include "tiff/TiffPageWriter.h"

#include "files/FileReplacement.h"
#include "scan/ScannerLibrary.h"
#include "tiff/TiffFile.h"
#include "tiff/TiffPageStream.h"
#include "trace/Trace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vellory {

TiffPageWriter::TiffPageWriter(ScannerLibrary& library) : library_(library) {}

TiffPageWriter::~TiffPageWriter() = default;

void TiffPageWriter::NoteSystemReason(const std::string& fullPath, const char* what) {
    const char* reason = std::strerror(errno);
    if (Trace::On()) {
        Trace::Line("tiff: %s \"%s\": %s", what, fullPath.c_str(), reason);
    }
    if (systemReason_.empty()) {
        systemReason_ = reason;
    }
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

std::shared_ptr<TiffOutputBuffer> TiffPageWriter::SpareOutputBuffer() {
    if (!output_) {
        output_ =
            std::make_shared<TiffOutputBuffer>(static_cast<std::size_t>(kTiffWriteBufferBytes));
    }
    // Held by a page that was never written (its image not freed yet): that page keeps it.
    return output_.use_count() == 1 ? output_ : nullptr;
}

std::shared_ptr<PageStream> TiffPageWriter::StreamTo(const std::string& fullPath,
                                                     const FileIdentity& checked) {
#ifdef _WIN32
    // Windows' scanner library takes each image whole (a DIB), and a second handle kept on the
    // staging file to read rows back would stop its rename and its removal: no stream.
    (void)fullPath;
    (void)checked;
    return nullptr;
#else
    auto stream = std::make_shared<TiffPageStream>(fullPath, checked, SpareOutputBuffer());
    stream_ = stream;
    return stream;
#endif
}

WriteStatus TiffPageWriter::WriteTiffPage(const std::string& fullPath, const ImageInfo& info,
                                          ImageHandle image, const FileIdentity& checked) {
    systemReason_.clear();
    tiffReason_.clear();
    const std::shared_ptr<TiffPageStream> stream = stream_.lock();
    if (!stream || !stream->Serves(fullPath, checked)) {
        return WriteFromRows(fullPath, info, image, checked);
    }
    WriteStatus written = TiffWritten;
    if (stream->Failed()) {
        // The rows that failed are gone: the page is reported as not written, as a failed
        // write of a held page is.
        systemReason_ = stream->Reason();
        written = TiffWriteFailed;
    } else if (!stream->Whole(info)) {
        // Fewer rows than announced, or a height not known before the page: the file is
        // written again, at its height, from the rows the stream holds.
        written = WriteFromRows(fullPath, info, image, checked);
    } else if (!stream->Finish(info)) {
        systemReason_ = stream->Reason();
        written = TiffWriteFailed;
    } else {
        written = Commit(stream->File(), fullPath, info, image);
    }
    stream->Close();
    return written;
}

WriteStatus TiffPageWriter::WriteFromRows(const std::string& fullPath, const ImageInfo& info,
                                          ImageHandle image, const FileIdentity& checked) {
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
    const WriteStatus result = WritePage(file.Fd(), fullPath, info, image);
    if (result != TiffWritten) {
        return result; // the replacement goes: no half page under the name
    }
    return Commit(file, fullPath, info, image);
}

WriteStatus TiffPageWriter::Commit(FileReplacement& file, const std::string& fullPath,
                                   const ImageInfo& info, ImageHandle image) {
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
    const std::uint32_t rowCount = info.height < 0 ? 0u - static_cast<std::uint32_t>(info.height)
                                                   : static_cast<std::uint32_t>(info.height);
    const std::shared_ptr<TiffOutputBuffer> output = SpareOutputBuffer();
    TiffFile tiff;
    if (!tiff.Open(fd, fullPath)) {
        tiffReason_ = tiff.Message();
        if (errno != 0) {
            NoteSystemReason(fullPath, "Cannot open the file for writing");
        }
        return TiffOpenFailed;
    }
    if (!tiff.Describe(info, rowCount, output ? output->data() : nullptr)) {
        tiffReason_ = tiff.Message();
        if (errno != 0) {
            NoteSystemReason(fullPath, "Cannot hold a row of the page");
        }
        return TiffWriteFailed;
    }
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        if (info.depth == 24) {
            library_.ReadRowRGB(image, static_cast<int>(r), tiff.RowBuffer());
        } else {
            library_.ReadRow(image, static_cast<int>(r), tiff.RowBuffer());
        }
        if (!tiff.WriteRow()) {
            tiffReason_ = tiff.Message();
            return WriteFailed(fullPath);
        }
    }
    if (!tiff.Finish(info)) {
        tiffReason_ = tiff.Message();
        return WriteFailed(fullPath);
    }
    return TiffWritten;
}

} // namespace vellory
