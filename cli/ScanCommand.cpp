#include "cli/ScanCommand.h"

#include "cli/CommandLine.h"
#include "cli/IndexFile.h"
#include "cli/Interrupt.h"
#include "cli/OptionListing.h"
#include "cli/StandardStreams.h"
#include "cli/TerminalCredentials.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalWindows.h"
#include "sane/SaneScannerLibrary.h"
#include "scan/ControlIds.h"
#include "scan/ScanBatch.h"
#include "tiff/TiffPageWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

using ScanCommand::kScannerDone;
using ScanCommand::kStopped;
using ScanCommand::kUsage;

constexpr const char* kTryHelp = "Try 'vellory-scan --help' for more information.\n";

// The library's texts end with advice for the desktop program ("Choose a scanner with Select
// Source."), set off by a blank line; the command line gives its own.
std::string FirstParagraph(const std::string& text) {
    return text.substr(0, text.find("\n\n"));
}

void Error(const std::string& message) {
    std::fprintf(stderr, "vellory-scan: %s\n", message.c_str());
    std::fflush(stderr);
}

// Every run that got past the usage checks ends with these two lines, however it stopped. They
// go to standard error, so that standard output holds nothing but the files written. The index
// is the field's text as the batch left it.
void PrintSummary(TerminalHost& host) {
    std::fprintf(stderr, "Images written: %d.\nNext beginning index: %s\n", host.ImagesWritten(),
                 host.GetControlText(IDC_BEGINNING_INDEX).c_str());
    std::fflush(stderr);
}

int ListDevices() {
    TerminalWindows windows(std::nullopt, false);
    SaneScannerLibrary library(windows);
    const Result<std::vector<DeviceInfo>> devices = library.ListDevices();
    if (!devices) {
        // Not an empty list: SANE itself could not start, and the user is to know why.
        Error(FirstParagraph(devices.Error()));
        return kStopped;
    }
    for (const DeviceInfo& device : *devices) {
        std::string product = device.Product();
        if (!device.type.empty()) {
            product += (product.empty() ? "" : ", ") + device.type;
        }
        StandardStreams::Print(device.name + "\t" + product + "\n");
    }
    return kScannerDone;
}

int OpenAndConfigure(const CommandLine& line, SaneScannerLibrary& library) {
    if (!line.device.empty()) {
        library.UseDevice(line.device);
    }
    library.OpenSource();
    if (!library.IsSourceOpen()) {
        Error(FirstParagraph(library.SourceError()) + " (-L lists the scanners, -d chooses one)");
        return kStopped;
    }
    for (const CommandLine::Setting& setting : line.settings) {
        const OptionSetOutcome result = library.SetOption(setting.name, setting.value);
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
    return kScannerDone;
}

int ListOptions(const CommandLine& line) {
    Interrupt::Install();
    TerminalWindows windows(std::nullopt, false);
    if (!line.passwordFile.empty()) {
        windows.UsePasswordFile(line.passwordFile);
    }
    SaneScannerLibrary library(windows);
    const int status = OpenAndConfigure(line, library);
    if (status == kScannerDone && !Interrupt::Requested()) {
        StandardStreams::Print(OptionListing::Describe(*library.Device()));
    }
    library.CloseSource();
    return status;
}

int Scan(const CommandLine& line) {
    // First, so that a Ctrl-C from now on ends the run with its summary and index file.
    Interrupt::Install();
    // A folder that is not there is offered for creation by the batch, after the first name.
    // --yes creates none: a run nobody watches that names a folder mistyped, or on a drive not
    // mounted, fails here before the scanner is touched instead of filling a new folder.
    struct stat folder {};
    const bool found = ::stat(line.outputDirectory.c_str(), &folder) == 0;
    const int notFound = found ? 0 : errno;
    if ((found && !S_ISDIR(folder.st_mode)) || (!found && (notFound != ENOENT || line.answerYes))) {
        Error("the output directory \"" + line.outputDirectory + "\"" +
              (found ? std::string(" is not a folder")
                     : ": " + std::string(std::strerror(notFound)) +
                           (notFound == ENOENT ? " (--yes creates no folder)" : "")));
        std::fputs(kTryHelp, stderr);
        return kUsage;
    }
    std::optional<IndexFile> indexFile;
    std::string beginningIndex = line.beginningIndex;
    if (!line.indexFile.empty()) {
        indexFile.emplace(line.indexFile);
        const Result<std::optional<std::string>> stored = indexFile->Open();
        if (!stored) {
            Error(stored.Error());
            return kUsage;
        }
        beginningIndex = stored->value_or(beginningIndex);
    }

    // A reader of the list that went away (`| head -1`) must not kill the batch halfway through
    // the paper: the write fails with EPIPE and is reported at the end. Blocked on this thread
    // (and the threads it starts), not ignored: SANE's thread helper sets SIGPIPE back to the
    // default action whenever a backend's reader thread ends (sane-backends 1.2.1).
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    TerminalWindows windows(line.pages, ::isatty(STDERR_FILENO) != 0, line.batchPrompt);
    if (!line.passwordFile.empty()) {
        windows.UsePasswordFile(line.passwordFile);
    }
    SaneScannerLibrary library(windows);
    TerminalHost host(line.outputDirectory, line.fileTemplate, beginningIndex,
                      {line.answerYes, line.overwrite}, line.print0 ? '\0' : '\n');
    TiffPageWriter writer(library);
    ScanBatch batch(host, library, writer);

    // The device opens before the batch so that the settings reach it; the batch's own
    // OpenSource keeps this source. The command line has refused whatever the batch would
    // refuse before it opens the source, so a batch never refuses after the scanner opened.
    int status = OpenAndConfigure(line, library);
    if (status == kUsage) {
        library.CloseSource();
        return kUsage;
    }
    if (status == kScannerDone && !Interrupt::Requested()) {
        const ScanBatch::Outcome outcome = batch.Run();
        // A page scanned and not written is a failure, whatever --yes answered about going on.
        status = outcome == ScanBatch::Outcome::ScannerClosed && !windows.ScannerFailed() &&
                         host.PagesNotSaved() == 0
                     ? kScannerDone
                     : kStopped;
    }
    // A batch that stopped before it opened the source leaves the early-opened one to us.
    library.CloseSource();

    PrintSummary(host);
    if (indexFile) {
        // The text as the batch left it is a usable index: the command line refused any other.
        const std::optional<int> next =
            ScanBatch::UsableIndex(host.GetControlText(IDC_BEGINNING_INDEX));
        const Result<void> stored =
            next ? indexFile->Store(*next) : Failure{"the next beginning index cannot be stored"};
        if (!stored) {
            Error(stored.Error());
            status = kStopped;
        }
    }
    return status;
}

} // namespace

int ScanCommand::Run(const CommandLine& line) {
    // A password file that would be refused when a scanner asks is refused before anything
    // connects, so that the run does not end in an "access denied" that hides the reason.
    if (line.action != CommandLine::Action::ListDevices && !line.passwordFile.empty()) {
        if (const Result<void> usable = TerminalCredentials(line.passwordFile).CheckFile();
            !usable) {
            Error(usable.Error());
            std::fputs(kTryHelp, stderr);
            return kUsage;
        }
    }
    switch (line.action) {
    case CommandLine::Action::ListDevices:
        return ListDevices();
    case CommandLine::Action::ListOptions:
        return ListOptions(line);
    default:
        return Scan(line);
    }
}

} // namespace vellory
