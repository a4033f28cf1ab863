#include "tiff/TiffPageStream.h"

#include "files/DuplicateDescriptor.h"
#include "trace/Trace.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace vellory {

namespace {

// Reads exactly `size` bytes at `offset` without moving a shared file position.
bool ReadAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset) {
#ifdef _WIN32
    // A duplicated descriptor shares its position with libtiff's: it is put back after the read.
    const __int64 position = ::_telli64(fd);
    bool read = position >= 0 && ::_lseeki64(fd, offset, SEEK_SET) == offset;
    while (read && size > 0) {
        const int got = ::_read(fd, buffer, static_cast<unsigned>(size));
        read = got > 0;
        if (read) {
            buffer += got;
            size -= static_cast<std::size_t>(got);
        }
    }
    return ::_lseeki64(fd, position, SEEK_SET) == position && read;
#else
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
#endif
}

} // namespace

TiffPageStream::TiffPageStream(std::string fullPath, FileIdentity checked,
                               std::shared_ptr<TiffOutputBuffer> output)
    : fullPath_(std::move(fullPath)), checked_(checked), output_(std::move(output)) {}

TiffPageStream::~TiffPageStream() {
    CloseLocked();
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
}

bool TiffPageStream::Begin(const ImageInfo& info) {
    const std::lock_guard lock(mutex_);
    // A read begun anew (Retry) starts over: what the last attempt staged goes.
    CloseLocked();
    if (abandoned_.load()) {
        return false;
    }
    if (readFd_ >= 0) {
        ::close(readFd_);
        readFd_ = -1;
    }
    rows_ = 0;
    ended_ = false;
    rowsFlushed_ = false;
    failed_ = false;
    systemReason_.clear();
    tiffMessage_.clear();
    if (!IsWritableDepth(info.depth) || info.width <= 0) {
        return false; // the batch refuses the form, and asks about it as the page arrives
    }
    file_.emplace(fullPath_, FileReplacement::Options{.inPlace = true,
                                                      .newFileMode = 0666,
                                                      .expected = checked_,
                                                      .stageFirst = true});
    if (!file_->Open()) {
        // Taken meanwhile, or a place written only in place: the page is held and written
        // whole, where the writer says why.
        file_.reset();
        return false;
    }
    readFd_ = DuplicateDescriptor(file_->Fd());
    tiff_.emplace();
    announced_ = info.height > 0 ? info.height : -1;
    if (readFd_ < 0 || !tiff_->Open(file_->Fd(), fullPath_) ||
        !tiff_->Describe(info, static_cast<std::uint32_t>(announced_ > 0 ? announced_ : 0),
                         output_ ? output_->data() : nullptr)) {
        CloseLocked();
        return false;
    }
    form_ = info;
    rowSize_ = tiff_->RowSize();
    if (Trace::On()) {
        Trace::Line("tiff: streaming a page of %d x %d, depth %d, to \"%s\"", info.width,
                    info.height, info.depth, fullPath_.c_str());
    }
    return true;
}

void TiffPageStream::Fail() {
    if (!failed_) {
        if (errno != 0) {
            systemReason_ = std::strerror(errno);
        }
        tiffMessage_ = tiff_ ? tiff_->Message() : std::string();
        if (Trace::On()) {
            Trace::Line("tiff: cannot write the page \"%s\": %s", fullPath_.c_str(),
                        Reason().c_str());
        }
    }
    failed_ = true;
}

void TiffPageStream::Row(const std::uint8_t* row) {
    const std::lock_guard lock(mutex_);
    if (abandoned_.load()) {
        CloseLocked();
        return;
    }
    if (!tiff_ || failed_) {
        return;
    }
    if (announced_ > 0 && rows_ >= announced_) {
        return; // the read stops a page longer than announced, and the page is none
    }
    if (!tiff_->WriteRow(row)) {
        Fail();
        return;
    }
    ++rows_;
}

void TiffPageStream::End(int rows) {
    const std::lock_guard lock(mutex_);
    ended_ = rows == rows_;
}

void TiffPageStream::Abandon() {
    abandoned_.store(true);
    // A row being written in a stalled file system holds the lock: that row's end closes it.
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        CloseLocked();
    }
}

bool TiffPageStream::ReadBack(int row, std::uint8_t* buffer) {
    const std::lock_guard lock(mutex_);
    if (readFd_ < 0 || failed_ || row < 0 || row >= rows_) {
        return false;
    }
    if (!rowsFlushed_ && tiff_) {
        if (!tiff_->FlushRows()) {
            Fail();
            return false;
        }
        rowsFlushed_ = true;
    }
    return ReadAt(readFd_, buffer, static_cast<std::size_t>(rowSize_),
                  TiffFile::kFirstRowOffset + static_cast<std::int64_t>(row) * rowSize_);
}

bool TiffPageStream::Serves(const std::string& fullPath, const FileIdentity& checked) const {
    return file_.has_value() && fullPath == fullPath_ && checked == checked_;
}

bool TiffPageStream::Whole(const ImageInfo& info) const {
    const int height = info.height < 0 ? -info.height : info.height;
    return ended_ && !failed_ && tiff_.has_value() && rows_ == announced_ && height == rows_ &&
           info.width == form_.width && info.depth == form_.depth &&
           info.rowBytes == form_.rowBytes;
}

std::string TiffPageStream::Reason() const {
    return !systemReason_.empty() ? systemReason_ : tiffMessage_;
}

bool TiffPageStream::Finish(const ImageInfo& info) {
    const std::lock_guard lock(mutex_);
    if (!tiff_->Finish(info)) {
        Fail();
        return false;
    }
    rowsFlushed_ = true;
    return true;
}

void TiffPageStream::Close() {
    const std::lock_guard lock(mutex_);
    CloseLocked();
    output_.reset(); // libtiff is done with it: the writer's again
}

void TiffPageStream::CloseLocked() {
    if (tiff_ && !rowsFlushed_ && !failed_ && readFd_ >= 0) {
        // Rows may still be read back once the file is done with.
        rowsFlushed_ = tiff_->FlushRows();
    }
    tiff_.reset();
    file_.reset();
}

} // namespace vellory
