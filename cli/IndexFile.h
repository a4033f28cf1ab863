#pragma once

#include "files/Result.h"

#include <optional>
#include <string>

namespace vellory {

// The beginning index kept in a file from one run to the next. The replacement is prepared
// beside the file when the run starts, so that a folder that cannot take it is found before
// anything is scanned, and it replaces the file in one rename at the end: a reader sees the
// old number or the new one, never a part.
class IndexFile {
public:
    explicit IndexFile(std::string path);
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // The index the file holds, or nullopt when there is no such file. Fails with the reason
    // when the file cannot be read, holds no index, or cannot be replaced.
    Result<std::optional<std::string>> Open();
    // Writes the index and renames it over the file; only after Open succeeded.
    Result<void> Store(int index);

private:
    std::string path_;
    std::string staged_; // the replacement beside the file, until Store renames it
    int stagedFd_ = -1;
};

} // namespace vellory
