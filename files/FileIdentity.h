#pragma once

#include <cstdint>

namespace vellory {

// What a name held when it was looked at: no file, or one file, told apart from every other by
// its device and inode (on Windows, its volume's serial number and its file index). A page is
// written against what its name held when the batch checked it, so that a file another program
// put there since is never replaced unasked (see FileReplacement::Options::expected).
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;

    bool operator==(const FileIdentity&) const = default;
};

} // namespace vellory
