#pragma once

#include <optional>
#include <string>

namespace vellory {

// A path split at its last slash, as the kernel reads it: "a/b" is {"a", "b"}, "b" is {".", "b"},
// "/b" is {"/", "b"}, and "a/" is {"a", ""}, a path that names no file in a folder.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName SplitPath(const std::string& path);

// The path that an open of `path` would reach: symbolic links in its last part followed one
// after the other, as far as they lead. The result names no link; it may name nothing at all, as
// the target of a dangling link does. nullopt, with errno ELOOP, for a chain that never ends.
// Links in the folders on the way are left to the kernel, which follows them the same way for
// every later call.
std::optional<std::string> FollowLinks(const std::string& path);

} // namespace vellory
