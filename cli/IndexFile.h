#pragma once

#include "base/Result.h"
#include "files/FileReplacement.h"

#include <optional>
#include <string>

namespace vellory {

// The beginning index kept in a file from one run to the next. The replacement is prepared
// beside the file when the run starts (a staging file, see FileReplacement), so that a folder
// that cannot take it is found before anything is scanned, and it replaces the file in one
// rename at the end: a reader sees the old number or the new one, never a part. A link is
// followed and its file replaced; the file keeps its mode and owner; a signal that ends the
// program takes the staging file with it.
class IndexFile {
public:
    explicit IndexFile(std::string path);

    // The index the file holds, or nullopt when there is no such file. Fails with the reason
    // when the file cannot be read, holds no index, is read-only, or cannot be replaced.
    Result<std::optional<std::string>> Open();
    // Writes the index and renames it over the file; only after Open succeeded.
    Result<void> Store(int index);

private:
    std::string path_;
    std::optional<FileReplacement> replacement_;
};

} // namespace vellory
