#pragma once

namespace vellory {

class CommandLine;

// What vellory-scan does once its arguments are parsed: list the scanners, or open the device,
// apply the settings and run the batch with a terminal in place of the dialog.
class ScanCommand {
public:
    enum ExitStatus : int {
        kScannerDone = 0, // the scanner had no more images
        kStopped = 1,     // stopped at a question or a refusal, or the scanner failed
        kUsage = 2,       // nothing was done
        kInterrupted = 130,
    };

    static int Run(const CommandLine& line);

private:
    static int ListDevices();
    static int Scan(const CommandLine& line);
};

} // namespace vellory
