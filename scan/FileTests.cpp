#include "scan/FileTests.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellory {

namespace {

// O_NONBLOCK keeps a FIFO without a reader from hanging the batch; such a name simply fails.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool LockAndClose(int fd) {
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // also drops the lock
    return locked;
}

} // namespace

bool FileTests::Exists(const std::string& fullPath) {
    const int fd = ::open(fullPath.c_str(), kOpenFlags);
    return fd >= 0 && LockAndClose(fd);
}

bool FileTests::CanWrite(const std::string& fullPath) {
    // Creating exclusively tells for certain whether this test made the file, so a file that
    // was already there is never removed, even when the existence test could not open it.
    int fd = ::open(fullPath.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        fd = ::open(fullPath.c_str(), kOpenFlags);
    }
    if (fd < 0) {
        return false;
    }
    const bool writable = LockAndClose(fd);
    if (created) {
        ::unlink(fullPath.c_str());
    }
    return writable;
}

} // namespace vellory
