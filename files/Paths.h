#pragma once

#include <optional>
#include <string>

namespace vellory {

// What joins a folder and a name into a path. Windows takes a slash as well, but a backslash is
// what its users read and type, and what its programs expect in a path they are shown.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A path split at its last slash, as the kernel reads it: "a/b" is {"a", "b"}, "b" is {".", "b"},
// "/b" is {"/", "b"}, and "a/" is {"a", ""}, a path that names no file in a folder. On Windows a
// backslash splits as a slash does, and a drive stays with its root: "C:\\b" is {"C:\\", "b"},
// "C:b" is {"C:", "b"}.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName SplitPath(const std::string& path);

// The path that an open of `path` would reach: symbolic links in its last part followed one
// after the other, as far as they lead. The result names no link; it may name nothing at all, as
// the target of a dangling link does. nullopt, with errno ELOOP, for a chain that never ends,
// and with EACCES for a link that someone else put in a folder with the sticky bit that anyone
// may write: only the follower's own links and root's are followed there, whatever the
// system's fs.protected_symlinks setting (which also trusts the folder's owner).
// Links in the folders on the way are left to the kernel, which follows them the same way for
// every later call. On Windows the path comes back as it is: an open follows a link there by
// itself, and FileReplacement writes a link's file in place rather than rename over the link.
std::optional<std::string> FollowLinks(const std::string& path);

} // namespace vellory
