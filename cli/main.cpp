/*
 * Runs one vellory-scan command: the start-up calls come before the arguments are parsed, the
 * parsed action then runs, and standard output is finished before the exit status is settled.
 */
#include "cli/CommandLine.h"
#include "cli/Interrupt.h"
#include "cli/ScanCommand.h"
#include "cli/StandardStreams.h"
#include "files/FileReplacement.h"
#include "trace/Trace.h"

#include <cstdio>

#ifndef VELLORY_VERSION
#error "VELLORY_VERSION comes from the project version in CMake"
#endif

int main(int argc, char** argv) {
    using vellory::CommandLine;
    namespace ScanCommand = vellory::ScanCommand;
    namespace StandardStreams = vellory::StandardStreams;
    StandardStreams::OpenClosed();
    vellory::FailWritesPastFileSizeLimit();

    const vellory::Result<CommandLine> parsed = CommandLine::Parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "vellory-scan: %s\nTry 'vellory-scan --help' for more information.\n",
                     parsed.Error().c_str());
        return ScanCommand::kUsage;
    }
    const CommandLine& line = *parsed;
    if (line.debug) {
        vellory::Trace::Enable();
    }
    // Help and Version keep this value; the other three actions replace it with what Run returns.
    int status = ScanCommand::kScannerDone;
    switch (line.action) {
    case CommandLine::Action::Help:
        StandardStreams::Print(CommandLine::HelpText());
        break;
    case CommandLine::Action::Version:
        StandardStreams::Print(std::string("vellory-scan ") + VELLORY_VERSION + "\n");
        break;
    case CommandLine::Action::Scan:
    case CommandLine::Action::ListDevices:
    case CommandLine::Action::ListOptions:
        status = ScanCommand::Run(line);
        break;
    }
    // FinishOutput stands left of the &&, so it runs whatever the status is. Its failure changes
    // kScannerDone alone: a status that already reports another outcome is kept.
    if (!StandardStreams::FinishOutput() && status == ScanCommand::kScannerDone) {
        status = ScanCommand::kStopped;
    }
    // Comes after FinishOutput, so that a run ended here has finished its output first.
    vellory::Interrupt::DieIfRequested();
    return status;
}
