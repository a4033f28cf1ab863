#include "scan/UnwritableName.h"

#include "files/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellory {

namespace {

// As the batch's write test opens the name: never truncating, never waiting on a FIFO.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

} // namespace

UnwritableName::Reason UnwritableName::Explain(const std::string& fullPath) {
    const std::optional<std::string> target = FollowLinks(fullPath);
    if (!target) {
        if (errno == EACCES) {
            return {"it is a link that another user put in a shared folder, which is not followed",
                    false};
        }
        return {std::strerror(errno), false};
    }
    int fd = ::open(target->c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        // Writable by now (something changed since the test): nothing to explain.
        ::close(fd);
        ::unlink(target->c_str());
        return {"it can be written now", false};
    }
    const int createError = errno;
    if (createError != EEXIST) {
        const bool folder = createError == ENOENT || createError == ENOTDIR ||
                            createError == EACCES || createError == EPERM || createError == EROFS ||
                            createError == ENAMETOOLONG;
        return {std::strerror(createError), folder};
    }
    // Something of that name is there: a folder, a read-only file, a FIFO without a reader.
    fd = ::open(target->c_str(), kOpenFlags | O_NOFOLLOW);
    if (fd < 0) {
        return {std::strerror(errno), false};
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return {locked ? "another program holds the file locked" : "it can be written now", false};
}

} // namespace vellory
