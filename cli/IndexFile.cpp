/*
 * Reads the index a run starts from and later puts the next one in its place. Open checks and
 * reads the file and sets up the replacement before it reports success; Store writes through that
 * replacement and commits it, once for each Open. Both save errno before a cleanup that could
 * change it, so that the message names the real cause.
 */
#include "cli/IndexFile.h"

#include "scan/ScanBatch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Drops blanks at both ends, such as the newline Store writes: "12\n" gives "12". Text of blanks
// alone gives an empty string.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

IndexFile::IndexFile(std::string path) : path_(std::move(path)) {}

Result<std::optional<std::string>> IndexFile::Open() {
    const std::string name = "the index file \"" + path_ + "\"";
    std::optional<std::string> index;
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the file type test then
    // refuses it.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat info {};
        std::string text;
        char buffer[64];
        ssize_t n = 0;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return Failure{name + " is not a regular file"};
        }
        // An index is a few digits; anything much longer is not one.
        while (text.size() < 256 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const int readError = errno;
        ::close(fd);
        if (n < 0) {
            return Failure{"cannot read " + name + ": " + Reason(readError)};
        }
        // Made read-only by its owner (no write permission for anyone), it is not ours to
        // replace even where root could.
        if ((info.st_mode & 0222) == 0 || ::access(path_.c_str(), W_OK) != 0) {
            return Failure{name + " is read-only"};
        }
        text = Trimmed(text);
        // Stricter than -b, which takes "12abc" as 12: here anything but digits is refused.
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || !ScanBatch::UsableIndex(text)) {
            return Failure{name + " holds \"" + text.substr(0, 40) +
                           "\", not an index from 0 to 2147483647"};
        }
        index = text;
    } else if (errno != ENOENT) {
        return Failure{"cannot read " + name + ": " + Reason(errno)};
    }

    // Also reached when the file is missing: index stays nullopt, and Store still has a
    // replacement to write through.
    replacement_.emplace(path_, FileReplacement::Options{});
    if (!replacement_->Open()) {
        const int error = errno;
        replacement_.reset();
        return Failure{"cannot write " + name + ": " + Reason(error)};
    }
    return index;
}

Result<void> IndexFile::Store(int index) {
    const std::string text = std::to_string(index) + "\n";
    if (!replacement_ || !replacement_->Write(text) ||
        replacement_->Commit() != FileReplacement::CommitStatus::Done) {
        // Without a replacement no call has set errno, so EBADF is reported; a second Store after
        // one Open ends here too.
        const int error = replacement_ ? errno : EBADF;
        replacement_.reset();
        return Failure{"cannot write the index file \"" + path_ + "\": " + Reason(error)};
    }
    replacement_.reset();
    return {};
}

} // namespace vellory
