#include "cli/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vellory {

namespace {

int outputError = 0; // errno of the first failed write to standard output

} // namespace

void StandardStreams::OpenClosed() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open() takes the lowest free number, which is fd: the ones below are open by now.
        const int opened = ::open("/dev/null", fd == STDOUT_FILENO ? O_RDONLY : O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void StandardStreams::Print(const std::string& text) {
    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!written && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

bool StandardStreams::FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
    if (outputError == 0) {
        return true;
    }
    std::fprintf(stderr, "vellory-scan: cannot write to standard output: %s\n",
                 std::strerror(outputError));
    std::fflush(stderr);
    return false;
}

} // namespace vellory
