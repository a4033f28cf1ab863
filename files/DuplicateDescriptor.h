#pragma once

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace vellory {

// A second descriptor of the same open file, for a reader or a library that closes what it is
// given, not inherited by programs this one starts; -1, errno set, where none can be had.
inline int DuplicateDescriptor(int fd) {
#ifdef _WIN32
    return ::_dup(fd); // not inherited: the file's handle is not inheritable
#else
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

} // namespace vellory
