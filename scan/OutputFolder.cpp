#include "scan/OutputFolder.h"

#include "files/Paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vellory {

namespace {

// A folder named with trailing slashes is the same folder; the root keeps its one.
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// errno 0 when the folder is there (made now or found as a folder).
int Make(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return 0;
    }
    int error = errno;
    if (error == ENOENT) {
        const std::string parent = WithoutTrailingSlashes(SplitPath(folder).folder);
        if (parent == folder) {
            return error;
        }
        if (const int above = Make(parent); above != 0) {
            return above;
        }
        if (::mkdir(folder.c_str(), 0777) == 0) {
            return 0;
        }
        error = errno;
    }
    // Made meanwhile by someone else, or there all along as a folder (a dangling link is not).
    struct stat status {};
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0) {
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    }
    return error;
}

} // namespace

bool OutputFolder::IsMissing(const std::string& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) != 0 && errno == ENOENT;
}

Result<void> OutputFolder::Create(const std::string& folder) {
    if (const int error = Make(WithoutTrailingSlashes(folder)); error != 0) {
        return Failure{std::strerror(error)};
    }
    return {};
}

} // namespace vellory
