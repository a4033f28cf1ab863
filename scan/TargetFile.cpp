#include "scan/TargetFile.h"

#include "files/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// O_NONBLOCK keeps a FIFO without a reader from hanging the batch; such a name simply fails.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Only a lock that another holds ("already locked") means the file is held open. Any other lock
// error says only that the file system cannot tell (ENOLCK on a network mount without a lock
// service): there the file is used without the lock, or nothing could ever be written there.
bool LockAndClose(int fd) {
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock
    return !held;
}

bool IsLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

bool TargetFile::Exists(const std::string& fullPath) {
    const int fd = ::open(fullPath.c_str(), kOpenFlags);
    return fd >= 0 && LockAndClose(fd);
}

bool TargetFile::CanWrite(const std::string& fullPath) {
    // Creating exclusively tells for certain whether this test made the file, so a file that
    // was already there is never removed, even when the existence test could not open it.
    std::string created;
    int fd = ::open(fullPath.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        created = fullPath;
    } else if (errno == EEXIST) {
        fd = ::open(fullPath.c_str(), kOpenFlags);
        if (fd < 0 && errno == ENOENT && IsLink(fullPath)) {
            // A dangling link: O_EXCL never follows a link, but the writer writes through it and
            // creates the file it names. So does this test, on that file; a link whose target's
            // folder is missing fails here as it would there.
            if (const std::optional<std::string> target = FollowLinks(fullPath)) {
                fd = ::open(target->c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
                if (fd >= 0) {
                    created = *target;
                }
            }
        }
    }
    if (fd < 0) {
        return false;
    }
    const bool writable = LockAndClose(fd);
    if (!created.empty()) {
        ::unlink(created.c_str());
    }
    return writable;
}

} // namespace vellory
