#pragma once

#include <string>

namespace vellory {

class CommandLine;

// What vellory-scan does once its arguments are parsed: list the scanners or a scanner's
// options, or open the device, apply the settings and run the batch with a terminal in place of
// the dialog.
namespace ScanCommand {

enum ExitStatus : int {
    kScannerDone = 0, // the scanner had no more images
    kStopped = 1,     // stopped at a question or a refusal, the scanner failed, or an output
                      // could not be written
    kUsage = 2,       // nothing was done
};

int Run(const CommandLine& line);

} // namespace ScanCommand

} // namespace vellory
