#pragma once

#include <string>

namespace vellory {

class CommandLine;
class SaneScannerLibrary;

// What vellory-scan does once its arguments are parsed: list the scanners or a scanner's
// options, or open the device, apply the settings and run the batch with a terminal in place of
// the dialog.
class ScanCommand {
public:
    enum ExitStatus : int {
        kScannerDone = 0, // the scanner had no more images
        kStopped = 1,     // stopped at a question or a refusal, the scanner failed, or an
                          // output could not be written
        kUsage = 2,       // nothing was done
    };

    static int Run(const CommandLine& line);

private:
    static int ListDevices();
    static int ListOptions(const CommandLine& line);
    static int Scan(const CommandLine& line);
    // Opens the device and applies --set; kScannerDone, or the status to end with.
    static int OpenAndConfigure(const CommandLine& line, SaneScannerLibrary& library);
};

} // namespace vellory
