#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace vellory::test {

// A batch in a child process that writes page001.tif into `folder` and stops for good in the
// middle of the page's rows, its staging file then in the folder: for tests of what ends the
// program there. `prepare` runs first in the child (its signal handling, as the program sets it).
struct StalledBatch {
    pid_t child = -1;
    bool stoppedInThePage = false; // false: the child never reached the rows within 30 s
};

StalledBatch StartStalledBatch(const std::string& folder, const std::function<void()>& prepare);

} // namespace vellory::test
