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

IndexFile::~IndexFile() {
    if (stagedFd_ >= 0) {
        ::close(stagedFd_);
        ::unlink(staged_.c_str());
    }
}

Result<std::optional<std::string>> IndexFile::Open() {
    const std::string name = "the index file \"" + path_ + "\"";
    std::optional<std::string> index;
    mode_t mode = 0;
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
        text = Trimmed(text);
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || !ScanBatch::UsableIndex(text)) {
            return Failure{name + " holds \"" + text.substr(0, 40) +
                           "\", not an index from 0 to 2147483647"};
        }
        index = text;
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Failure{"cannot read " + name + ": " + Reason(errno)};
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string staged = path_ + ".XXXXXX";
    stagedFd_ = ::mkostemp(staged.data(), O_CLOEXEC);
    if (stagedFd_ < 0) {
        return Failure{"cannot write " + name + ": " + Reason(errno)};
    }
    staged_ = staged;
    // mkostemp makes the file private; the replacement keeps what the file had.
    ::fchmod(stagedFd_, mode);
    return index;
}

Result<void> IndexFile::Store(int index) {
    const std::string text = std::to_string(index) + "\n";
    const bool written =
        ::write(stagedFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(stagedFd_) == 0;
    const int writeError = errno;
    const bool closed = ::close(stagedFd_) == 0;
    stagedFd_ = -1;
    if (!written || !closed || ::rename(staged_.c_str(), path_.c_str()) != 0) {
        const std::string reason = Reason(!written ? writeError : errno);
        ::unlink(staged_.c_str());
        return Failure{"cannot write the index file \"" + path_ + "\": " + reason};
    }
    return {};
}

} // namespace vellory
