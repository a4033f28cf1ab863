#pragma once

#include "base/Result.h"

#include <string>

namespace vellory {

// The folder a page's name is in, where it is not there yet: the batch offers to create it
// before any name in it is tried, rather than asking to skip one name after another.
namespace OutputFolder {

// Nothing is at `folder`. A folder that is there but cannot be used (a file in its place, one
// that may not be searched or written) is not missing: the write test finds it, and the
// question about the name says why.
bool IsMissing(const std::string& folder);

// Creates the folder and every missing folder above it, as `mkdir -p` does, each with the
// permissions a new folder gets (less the umask on POSIX, inherited on Windows); the system's
// reason ("Permission denied") when it cannot.
Result<void> Create(const std::string& folder);

} // namespace OutputFolder

} // namespace vellory
