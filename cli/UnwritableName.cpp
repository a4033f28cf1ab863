#include "cli/UnwritableName.h"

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
    int fd = ::open(fullPath.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        // Writable by now (something changed since the test): nothing to explain.
        ::close(fd);
        ::unlink(fullPath.c_str());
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
    fd = ::open(fullPath.c_str(), kOpenFlags);
    if (fd < 0) {
        return {std::strerror(errno), false};
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return {locked ? "another program holds the file locked" : "it can be written now", false};
}

} // namespace vellory
