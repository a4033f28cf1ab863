#include "scan/TargetFile.h"

#include "files/Paths.h"

#include <cerrno>
#include <cstdint>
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

FileIdentity IdentityOf(int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(opened.st_dev),
            static_cast<std::uint64_t>(opened.st_ino)};
}

} // namespace

std::optional<FileIdentity> TargetFile::Exists(const std::string& fullPath) {
    // The name as the writer reaches it; O_NOFOLLOW keeps a link put there since from being
    // followed after all.
    const std::optional<std::string> target = FollowLinks(fullPath);
    if (!target) {
        return std::nullopt;
    }
    const int fd = ::open(target->c_str(), kOpenFlags | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    const FileIdentity identity = IdentityOf(fd);
    if (!LockAndClose(fd)) {
        return std::nullopt;
    }
    return identity;
}

bool TargetFile::CanWrite(const std::string& fullPath) {
    // A dangling link: the writer writes through it and creates the file it names. So does this
    // test, on that file; a link whose target's folder is missing fails here as it would there.
    const std::optional<std::string> target = FollowLinks(fullPath);
    if (!target) {
        return false;
    }
    // Creating exclusively tells for certain whether this test made the file, so a file that
    // was already there is never removed, even when the existence test could not open it.
    bool created = false;
    int fd = ::open(target->c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        fd = ::open(target->c_str(), kOpenFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
        return false;
    }
    const bool writable = LockAndClose(fd);
    if (created) {
        ::unlink(target->c_str());
    }
    return writable;
}

} // namespace vellory
