#include "cli/CommandLine.h"
#include "cli/ScanCommand.h"

#include <cstdio>

#ifndef VELLORY_VERSION
#error "VELLORY_VERSION comes from the project version in CMake"
#endif

int main(int argc, char** argv) {
    using vellory::CommandLine;
    const CommandLine line = CommandLine::Parse(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(CommandLine::HelpText().c_str(), stdout);
        return vellory::ScanCommand::kScannerDone;
    case CommandLine::Action::Version:
        std::printf("vellory-scan %s\n", VELLORY_VERSION);
        return vellory::ScanCommand::kScannerDone;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "vellory-scan: %s\nTry 'vellory-scan --help' for more information.\n",
                     line.error.c_str());
        return vellory::ScanCommand::kUsage;
    case CommandLine::Action::Scan:
    case CommandLine::Action::ListDevices:
        break;
    }
    return vellory::ScanCommand::Run(line);
}
