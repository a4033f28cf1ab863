#include "files/Paths.h"

namespace vellory {

namespace {

bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

} // namespace

FolderAndName SplitPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    const std::size_t root = HasDrive(path) ? 2 : 0;
    if (separator == std::string::npos) {
        return root == 0 ? FolderAndName{".", path}
                         : FolderAndName{path.substr(0, root), path.substr(root)};
    }
    // The separator right after the drive (or at the start) is the root itself: it stays.
    const std::size_t folderEnd = separator == root ? separator + 1 : separator;
    return {path.substr(0, folderEnd), path.substr(separator + 1)};
}

std::optional<std::string> FollowLinks(const std::string& path) {
    return path;
}

} // namespace vellory
