#include "cli/ScanCommand.h"

#include "cli/CommandLine.h"
#include "cli/Interrupt.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalWindows.h"
#include "sane/SaneScannerLibrary.h"
#include "scan/ControlIds.h"
#include "scan/FileNameTemplate.h"
#include "scan/ScanBatch.h"
#include "tiff/TiffPageWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vellory {

namespace {

// The library's texts end with advice for the desktop program ("Choose a scanner with Select
// Source."), set off by a blank line; the command line gives its own.
std::string FirstParagraph(const std::string& text) {
    return text.substr(0, text.find("\n\n"));
}

void Error(const std::string& message) {
    std::fprintf(stderr, "vellory-scan: %s\n", message.c_str());
}

// Every run that got past the usage checks ends with these two lines, however it stopped, so
// that a script can always read them. The index is the field's text as the batch left it.
void PrintSummary(TerminalHost& host) {
    std::printf("Images written: %d.\nNext beginning index: %s\n", host.ImagesWritten(),
                host.GetControlText(IDC_BEGINNING_INDEX).c_str());
    std::fflush(stdout);
}

// The batch refuses these before it would open the source, and a refused batch must leave the
// scanner alone; the device is opened ahead of the batch (for --set), so ask the batch's own
// classes first.
bool BatchRefuses(const CommandLine& line) {
    return !ScanBatch::UsableIndex(line.beginningIndex) ||
           !FileNameTemplate(line.fileTemplate).IsValid();
}

} // namespace

int ScanCommand::Run(const CommandLine& line) {
    return line.action == CommandLine::Action::ListDevices ? ListDevices() : Scan(line);
}

int ScanCommand::ListDevices() {
    TerminalWindows windows(std::nullopt, false);
    SaneScannerLibrary library(windows);
    for (const DeviceInfo& device : library.ListDevices()) {
        std::string product = device.vendor;
        if (!device.model.empty()) {
            product += (product.empty() ? "" : " ") + device.model;
        }
        if (!device.type.empty()) {
            product += (product.empty() ? "" : ", ") + device.type;
        }
        std::printf("%s\t%s\n", device.name.c_str(), product.c_str());
    }
    return kScannerDone;
}

int ScanCommand::Scan(const CommandLine& line) {
    // A folder that is not there would make every name unwritable, one question per index.
    std::error_code error;
    if (!std::filesystem::is_directory(line.outputDirectory, error)) {
        Error("the output directory \"" + line.outputDirectory + "\" is not a folder");
        std::fputs("Try 'vellory-scan --help' for more information.\n", stderr);
        return kUsage;
    }

    Interrupt::Install();
    TerminalWindows windows(line.pages, ::isatty(STDERR_FILENO) != 0);
    if (!line.passwordFile.empty()) {
        windows.UsePasswordFile(line.passwordFile);
    }
    SaneScannerLibrary library(windows);
    if (!line.device.empty()) {
        library.UseDevice(line.device);
    }
    TerminalHost host(line.outputDirectory, line.fileTemplate, line.beginningIndex, line.answerYes);
    TiffPageWriter writer(library);
    ScanBatch batch(host, library, writer);

    // The device opens before the batch so that the settings reach it; the batch's own
    // OpenSource keeps this source. A batch that will refuse its index or template runs without
    // it: it shows the refusal and no scanner is touched.
    if (!BatchRefuses(line)) {
        library.OpenSource();
        if (!library.IsSourceOpen()) {
            Error(FirstParagraph(library.SourceError()) +
                  " (-L lists the scanners, -d chooses one)");
            PrintSummary(host);
            return Interrupt::Requested() ? kInterrupted : kStopped;
        }
        for (const CommandLine::Setting& setting : line.settings) {
            const OptionSetResult result = library.SetOption(setting.name, setting.value);
            if (!result.ok) {
                Error(result.error);
                return kUsage;
            }
            if (result.inexact) {
                const std::optional<std::string> stored = library.OptionText(setting.name);
                Error("note: the scanner set " + setting.name + " to " + stored.value_or("?") +
                      " in place of " + setting.value);
            }
        }
        if (Interrupt::Requested()) {
            PrintSummary(host);
            return kInterrupted;
        }
    }

    const ScanBatch::Outcome outcome = batch.Run();
    // A batch that stopped before it opened the source leaves the early-opened one to us.
    library.CloseSource();

    PrintSummary(host);

    if (Interrupt::Requested()) {
        return kInterrupted;
    }
    if (outcome == ScanBatch::Outcome::ScannerClosed && !windows.ScannerFailed()) {
        return kScannerDone;
    }
    return kStopped;
}

} // namespace vellory
