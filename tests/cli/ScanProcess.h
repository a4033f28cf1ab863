#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vellory::test {

// Runs the vellory-scan binary as a child process with its standard streams on pipes, the way a
// script or a terminal session drives it.
class ScanProcess {
public:
    struct Options {
        // Empty: the vellory-scan binary. Another program (a shell running vellory-scan in a
        // pipeline or a loop) gets the binary's path through VELLORY_SCAN in its environment.
        std::string program;
        std::vector<std::string> arguments;
        // NAME=VALUE entries that replace or extend the test's own environment.
        std::vector<std::string> environment;
        std::string input; // written to standard input, which is then closed
        // Standard input stays open after `input` (a user who has not answered yet).
        bool keepInputOpen = false;
        // SIGINT is sent to the child's process group, as Ctrl-C on a terminal sends it, once
        // standard error shows this text; empty: never.
        std::string interruptWhen;
        // ... or this long after the start; unset: never.
        std::optional<std::chrono::milliseconds> interruptAfter;
        // What is sent in place of SIGINT (SIGTERM as a service manager stops a job, SIGHUP as a
        // closed terminal ends it).
        int interruptSignal = SIGINT;
        // Called once with the child's process id when standard error (or standard output, with
        // actOnOutput) shows `actWhen` (a server's connection cut, the child stopped); then
        // `inputAfterAct` goes to standard input, which keepInputOpen keeps open until then.
        std::string actWhen;
        bool actOnOutput = false;
        std::function<void(pid_t)> act;
        std::string inputAfterAct;
        bool ignoreInterrupt = false;  // the child starts with SIGINT ignored
        bool closeInput = false;       // the child starts with descriptor 0 closed
        bool closeOutput = false;      // ... with descriptor 1 closed
        std::string outputTo;          // non-empty: standard output is this file (/dev/full)
        bool outputReaderGone = false; // standard output is a pipe that nobody reads any more
        std::optional<unsigned> runAs; // the child runs as this uid and gid, without root
    };

    struct Result {
        int exitStatus = -1; // -1 when the process ended by a signal or was killed
        int signal = 0;      // the signal that ended it; 0 when it exited or was killed
        std::string out;
        std::string err;
        bool interruptSent = false;
    };

    // Kills the child and fails after 60 seconds, so that a hang cannot stall the test run.
    static Result Run(const Options& options);
};

} // namespace vellory::test
