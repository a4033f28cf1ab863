#pragma once

#include "files/FileIdentity.h"

#include <optional>
#include <string>

namespace vellory {

// The two tests the batch makes on a name before it asks the scanner for an image. "Exclusive
// access" is a non-blocking exclusive flock on the opened file, so a file that another program
// holds locked counts as held open; a file system that cannot lock at all does not make every
// file count as held. Symbolic links are followed as the writer follows them (FollowLinks): a
// link that someone else put in a shared folder with the sticky bit is not, and its name can be
// neither opened nor written.
namespace TargetFile {

// Opens an existing file for writing without creating it. The file it opened, or nullopt
// for any failure: absent, not a regular writable file, or locked by someone else.
std::optional<FileIdentity> Exists(const std::string& fullPath);

// Opens the path for writing, creating it when absent and never truncating it. A file the
// test itself created is removed again; a file that was there before is left untouched. A
// dangling symbolic link is followed, as the writer follows it: the file it names is
// created (and removed again).
bool CanWrite(const std::string& fullPath);

} // namespace TargetFile

} // namespace vellory
