#pragma once

#include <string>

namespace vellory {

// Why a name that the batch's write test (TargetFile::CanWrite) found it cannot write cannot be
// written. The test only says yes or no; this asks the system again, the same way, for the
// reason that the user is shown beside the question.
namespace UnwritableName {

struct Reason {
    std::string text; // the system's reason, e.g. "Permission denied"
    // No name in the same folder could be created: the folder is missing, is no folder, or
    // cannot be written; or the name is too long, which a larger index only makes worse.
    bool blocksTheFolder = false;
};

Reason Explain(const std::string& fullPath);

} // namespace UnwritableName

} // namespace vellory
