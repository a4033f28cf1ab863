#pragma once

#include "scan/ImageInfo.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

struct tiff;
typedef struct tiff TIFF;

namespace vellory {

// One page's TIFF file being written through libtiff into an open descriptor, whose own copy it
// takes (libtiff closes what it is given): the tags of an uncompressed little-endian page, its
// rows one at a time, and the flush that writes the directory. Its pixels lie from byte 8 on,
// row after row, before the directory: libtiff writes the header first and appends each strip.
class TiffFile {
public:
    // Where the row data starts in the file.
    static constexpr std::int64_t kFirstRowOffset = 8;

    TiffFile();
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    // Opens the file over a copy of `fd`. False when it cannot (errno set where the system
    // failed, 0 where libtiff did).
    bool Open(int fd, const std::string& name);
    // Sets every tag but the resolution, for a page of `rows` rows (0: not known yet, as libtiff
    // then grows the page with each row), and the buffers. `output`, where given, is libtiff's
    // output buffer (kTiffWriteBufferBytes), which stays the caller's: a writer that keeps one
    // for every page spares each page mapping and faulting in a fresh one. False when the
    // buffers cannot be had.
    bool Describe(const ImageInfo& info, std::uint32_t rows, std::uint8_t* output = nullptr);
    // Bytes in one row of the file.
    std::int64_t RowSize() const { return rowSize_; }
    // A buffer of one row, for WriteRow().
    std::uint8_t* RowBuffer() { return static_cast<std::uint8_t*>(buffer_.get()); }
    // The next row, from RowBuffer(). False, errno set where the system gave a reason, when it
    // is not written.
    bool WriteRow();
    // The same, from `row` (copied: libtiff may change the bytes it is given in place).
    bool WriteRow(const std::uint8_t* row);
    // Writes the rows libtiff still holds, so that every row written is in the file.
    bool FlushRows();
    // Sets the resolution from `info` and writes what is left and the directory: only then is
    // the page complete. False, errno set where the system gave a reason, when it is not.
    bool Finish(const ImageInfo& info);
    // libtiff's first message about this file, if any.
    const std::string& Message() const { return message_; }

private:
    struct Closer {
        void operator()(TIFF* tif) const;
    };
    struct BufferFree {
        void operator()(void* buffer) const;
    };
    // libtiff's error handler for this file: keeps its first message, which then reaches the
    // user through the batch rather than the process's standard error.
    static int KeepMessage(TIFF* tif, void* file, const char* module, const char* format,
                           va_list arguments);

    // Declared before the handle so that the file is closed before its row buffer is freed.
    std::unique_ptr<void, BufferFree> buffer_;
    std::unique_ptr<TIFF, Closer> tif_;
    std::int64_t rowSize_ = 0;
    std::uint32_t nextRow_ = 0;
    std::string message_;
};

} // namespace vellory
