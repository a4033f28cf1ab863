#pragma once

#include <string>
#include <vector>

namespace vellory::test {

// Runs the vellory-scan binary as a child process with its standard streams on pipes, the way a
// script or a terminal session drives it.
class ScanProcess {
public:
    struct Options {
        std::vector<std::string> arguments;
        // NAME=VALUE entries that replace or extend the test's own environment.
        std::vector<std::string> environment;
        std::string input; // written to standard input, which is then closed
        // Standard input stays open after `input` (a user who has not answered yet).
        bool keepInputOpen = false;
        // SIGINT is sent once standard error shows this text; empty: never.
        std::string interruptWhen;
    };

    struct Result {
        int exitStatus = -1; // -1 when the process ended by a signal or was killed
        std::string out;
        std::string err;
        bool interruptSent = false;
    };

    // Kills the child and fails after 60 seconds, so that a hang cannot stall the test run.
    static Result Run(const Options& options);
};

} // namespace vellory::test
