#pragma once

#include "tests/support/TempDir.h"
#include "tests/twain/ScriptedSource/SourceScript.h"

#include <string>
#include <vector>

namespace vellory::test {

// The scripted TWAIN source installed where Wine's manager finds it (C:\windows\twain_64\sane.ds,
// twain_32 in a 32-bit process, from beside the test program), with a script and a log of its own
// in a temporary folder: the environment variables that name them are set for as long as this
// lives.
class InstalledSource {
public:
    explicit InstalledSource(const SourceScript& script);
    ~InstalledSource();
    InstalledSource(const InstalledSource&) = delete;
    InstalledSource& operator=(const InstalledSource&) = delete;

    // The source's log so far, a line each: "CONTROL/USERINTERFACE/ENABLEDS 4", "-> XFERREADY".
    std::vector<std::string> Log() const;

private:
    TempDir files_;
};

} // namespace vellory::test
