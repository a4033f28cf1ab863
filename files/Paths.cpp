#include "files/Paths.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// The kernel's own limit on the links one lookup follows.
constexpr int kMaxLinks = 40;

// In a folder with the sticky bit that anyone may write (/tmp, a shared scans folder), a link is
// followed only where it belongs to the follower or to root: one that another user put there
// would have this user's page written wherever that user chose, into this user's own files. The
// kernel's fs.protected_symlinks also trusts the folder's owner; a colleague's shared folder is
// exactly where that fails, so here it is not. Applied whatever the sysctl says, since a link
// resolved here is never seen by the kernel as one.
bool MayFollow(const struct stat& link, const std::string& folderPath) {
    struct stat folder {};
    if (::stat(folderPath.c_str(), &folder) != 0) {
        return true; // the open that follows reports what is wrong with the folder
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == 0;
}

} // namespace

FolderAndName SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> FollowLinks(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current; // a file of another kind, nothing, or a path that cannot be looked at
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return current; // let the open that follows report it
        }
        const std::string folder = SplitPath(current).folder;
        if (!MayFollow(status, folder)) {
            errno = EACCES;
            return std::nullopt;
        }
        const std::string content(target, static_cast<std::size_t>(length));
        current = content.front() == '/' ? content : folder + "/" + content;
    }
    errno = ELOOP;
    return std::nullopt;
}

} // namespace vellory
