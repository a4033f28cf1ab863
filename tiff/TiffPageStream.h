#pragma once

#include "files/FileIdentity.h"
#include "files/FileReplacement.h"
#include "scan/PageStream.h"
#include "tiff/TiffFile.h"
#include "tiff/TiffWriteBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellory {

// A page's TIFF file written while the scanner delivers its rows: staged beside the page's name
// (nothing appears under the name before the page is whole) and completed by TiffPageWriter when
// the batch writes the image. Rows are read back from the staged file, through a descriptor of
// its own that outlives the rename, for the library's row reads (the page picture, a second
// write where this one cannot serve).
class TiffPageStream : public PageStream {
public:
    // `output`, where given, is the libtiff output buffer the page is written through, the
    // writer's, held until the page's file is done with.
    TiffPageStream(std::string fullPath, FileIdentity checked,
                   std::shared_ptr<TiffOutputBuffer> output = nullptr);
    ~TiffPageStream() override;

    bool Begin(const ImageInfo& info) override;
    void Row(const std::uint8_t* row) override;
    void End(int rows) override;
    bool ReadBack(int row, std::uint8_t* buffer) override;
    void Abandon() override;

    // Whether the page was staged here for `fullPath` as checked, whole or failed: the writer
    // then completes it or reports its failure, instead of writing the page again.
    bool Serves(const std::string& fullPath, const FileIdentity& checked) const;
    // Whether every row was written and came as announced, in the form of `info`: the file
    // lacks only its directory. Otherwise (fewer rows than announced, a height not known
    // before), the rows are there to be read back into a file of the right height.
    bool Whole(const ImageInfo& info) const;
    // A row's write failed: the system's reason ("No space left on device"), or libtiff's.
    bool Failed() const { return failed_; }
    std::string Reason() const;
    // Writes the directory: the page is complete, to be committed.
    bool Finish(const ImageInfo& info);
    FileReplacement& File() { return *file_; }
    // The page's file is done with: what is still staged goes. Rows can still be read back.
    void Close();

private:
    void Fail();
    // The file and the stream's state, under mutex_.
    void CloseLocked();

    // Held by every call, so that Abandon from another thread never meets a call half done.
    std::mutex mutex_;
    std::atomic<bool> abandoned_{false};
    const std::string fullPath_;
    const FileIdentity checked_;
    std::shared_ptr<TiffOutputBuffer> output_;
    std::optional<FileReplacement> file_;
    std::optional<TiffFile> tiff_;
    int readFd_ = -1;
    ImageInfo form_;
    int announced_ = -1;
    int rows_ = 0;
    bool ended_ = false;
    bool rowsFlushed_ = false;
    bool failed_ = false;
    std::int64_t rowSize_ = 0; // bytes in one row of the file
    std::string systemReason_;
    std::string tiffMessage_;
};

} // namespace vellory
