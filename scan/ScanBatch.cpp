#include "scan/ScanBatch.h"

#include "files/Paths.h"
#include "files/StagingFiles.h"
#include "scan/BeginningIndex.h"
#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"
#include "scan/PageWriter.h"
#include "scan/ScanHost.h"
#include "scan/ScannerLibrary.h"
#include "scan/TargetFile.h"

#include <climits>

namespace vellory {

namespace {

constexpr const char* kIdling = "Status: idling...";
constexpr const char* kScanning = "Status: scanning...";
constexpr const char* kIncrementCaption = "Increment Index?";

// Truncates toward zero; a value no int can hold (or NaN) from a misbehaving library gives 0
// rather than undefined behaviour.
int Resolution(double value) {
    return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : 0;
}

bool IsSupportedDepth(int depth) {
    return depth == 24 || depth == 48 || depth == 16 || depth == 8 || depth == 1;
}

} // namespace

ScanBatch::ScanBatch(ScanHost& host, ScannerLibrary& library, PageWriter& writer)
    : host_(host), library_(library), writer_(writer) {}

std::optional<int> ScanBatch::UsableIndex(const std::string& beginningIndex) {
    const std::optional<int> index = BeginningIndex::Parse(beginningIndex);
    return index && *index >= 0 ? index : std::nullopt;
}

ScanBatch::Outcome ScanBatch::Run() {
    const std::optional<int> beginning = UsableIndex(host_.GetControlText(IDC_BEGINNING_INDEX));
    if (!beginning) {
        host_.ShowMessageBox("Invalid Beginning Index",
                             "Index specified must be an integer.\nImages will not be saved.",
                             MB_OK | MB_ICONWARNING);
        return Outcome::Refused;
    }
    directory_ = host_.GetControlText(IDC_OUTPUT_DIRECTORY);
    template_ = FileNameTemplate(host_.GetControlText(IDC_FILENAME_PRINTF));
    if (!template_.IsValid()) {
        host_.ShowMessageBox("Invalid Filename printf String",
                             "The filename printf string may hold one integer conversion such as "
                             "%d or %03d, and %% for a percent sign.\nImages will not be saved.",
                             MB_OK | MB_ICONWARNING);
        return Outcome::Refused;
    }
    index_ = *beginning;
    indexExhausted_ = false;
    scannerClosed_ = false;

    if (Ask("First Filename", "The filename used to write the first image returned will be:\n\n" +
                                  FullPath() +
                                  "\n\nSubsequent files will have the index value incremented.\n"
                                  "Is this correct?") != IDYES) {
        return Outcome::NotConfirmed;
    }

    // Pages are staged beside their names: a signal that ends the program while one is written
    // takes the staging file with it, and what earlier runs could not take is removed as the
    // batch comes to each folder.
    const RemoveStagingFilesOnSignals removeStagingOnSignals;
    cleanedFolders_.clear();

    library_.OpenSource();
    library_.SetMultiTransfer(1);

    Outcome outcome = Outcome::StoppedAtPrompt;
    for (;;) {
        const CycleEnd end = RunCycle();
        if (end == CycleEnd::Continue) {
            continue;
        }
        if (scannerClosed_) {
            outcome = Outcome::ScannerClosed;
        }
        break;
    }
    End();
    return outcome;
}

ScanBatch::CycleEnd ScanBatch::RunCycle() {
    const std::string fullPath = FullPath();
    if (const std::string folder = SplitPath(fullPath).folder;
        cleanedFolders_.insert(folder).second) {
        RemoveStaleStagingFiles(folder);
    }

    const bool existed = TargetFile::Exists(fullPath);
    if (existed && Ask("Overwrite File?",
                       "File \"" + fullPath + "\" already exists.  Do you wish to overwrite?",
                       MB_YESNO | MB_ICONWARNING) != IDYES) {
        return CycleEnd::End;
    }

    if (!TargetFile::CanWrite(fullPath)) {
        if (Ask(kIncrementCaption, "Cannot open \"" + fullPath +
                                       "\" for writing.\n\nIncrement the index and continue?\n\n"
                                       "If you answer no, scanning will be aborted.") != IDYES) {
            return CycleEnd::End;
        }
        return MoveIndexTo(static_cast<long long>(index_) + 1) ? CycleEnd::Continue : CycleEnd::End;
    }

    host_.SetControlText(IDC_STATUS, kScanning);
    host_.EnableControl(IDCANCEL, false);
    const ImageHandle image = library_.AcquireImage(host_.Window());
    const int state = library_.SourceState();
    if (state < ScannerLibrary::kSourceEnabled || image == 0) {
        // A handle that comes with a closed window is still the library's memory: release it.
        if (image != 0) {
            library_.FreeImage(image);
        }
        scannerClosed_ = true;
        return CycleEnd::End;
    }

    long long next = index_;
    const CycleEnd afterImage = Acquired(image, next);
    library_.UnlockImage(image);
    library_.FreeImage(image);
    if (afterImage == CycleEnd::ReleaseAndEnd) {
        return CycleEnd::ReleaseAndEnd;
    }
    if (!MoveIndexTo(next)) {
        return CycleEnd::End;
    }
    host_.SetControlText(IDC_STATUS, kIdling);
    host_.EnableControl(IDCANCEL, true);
    return CycleEnd::Continue;
}

ScanBatch::CycleEnd ScanBatch::Acquired(ImageHandle image, long long& next) {
    library_.LockImage(image);
    ImageInfo info;
    info.xResolution = Resolution(library_.QueryXResolution(image));
    info.yResolution = Resolution(library_.QueryYResolution(image));
    info.width = library_.QueryWidth(image);
    info.height = library_.QueryHeight(image);
    info.depth = library_.QueryDepth(image);
    info.rowBytes = library_.QueryRowBytes(image);

    const std::string fullPath = FullPath();
    const auto askIncrement = [&](const std::string& text) {
        next = Ask(kIncrementCaption, text) == IDYES ? static_cast<long long>(index_) + 1 : index_;
    };
    const std::string incrementWithPath =
        "Increment image index?\nIf you answer No, the same index will be used for the next "
        "image received.\nIn other words, the next scan will be output to:\n" +
        fullPath;

    if (!IsSupportedDepth(info.depth)) {
        if (Ask("Image Scan Format Error",
                "Only 24bit and 48bit color or 16bit, 8bit, and 1bit grayscale images "
                "supported.\nImage will not be saved.\nProceed with next image?") != IDYES) {
            return CycleEnd::ReleaseAndEnd;
        }
        askIncrement(incrementWithPath);
        return CycleEnd::Continue;
    }

    host_.SetControlText(IDC_STATUS, "Status: writing \"" + fullPath + "\"...");
    switch (writer_.WriteTiffPage(fullPath, info, image)) {
    case TiffWritten:
        ++host_.ImagesWritten();
        host_.SetControlText(IDC_IMAGES_WRITTEN,
                             "Images written: " + std::to_string(host_.ImagesWritten()) + ".");
        host_.AddFileListEntry(template_.Format(index_));
        next = static_cast<long long>(index_) + 1;
        return CycleEnd::Continue;
    case TiffOpenFailed:
        if (Ask("File specification error.",
                "Something was wrong with the directory, file printf string, or beginning index "
                "specified such that the file\n\n" +
                    fullPath +
                    "\n\ncould not be written.\nImage will not be saved.\n\n"
                    "Do you want to continue with the next image?") != IDYES) {
            return CycleEnd::ReleaseAndEnd;
        }
        askIncrement("Increment image index?\nIf you answer No, the same index will be used for "
                     "the next image received.");
        return CycleEnd::Continue;
    case TiffWriteFailed:
        break;
    }
    if (Ask("Output Failure", "Output of TIFF file\"" + fullPath +
                                  "\" failed.  Disk full?\n\n"
                                  "Do you want to continue with the next image?") != IDYES) {
        return CycleEnd::ReleaseAndEnd;
    }
    askIncrement(incrementWithPath);
    return CycleEnd::Continue;
}

bool ScanBatch::MoveIndexTo(long long next) {
    // The index never wraps: a batch that would need an index past the largest int ends, and
    // says why.
    if (next > INT_MAX) {
        indexExhausted_ = true;
        host_.ShowMessageBox("Index Limit Reached",
                             "The index has reached its largest value, " + std::to_string(INT_MAX) +
                                 ".\nScanning will be aborted.",
                             MB_OK | MB_ICONWARNING);
        return false;
    }
    index_ = static_cast<int>(next);
    return true;
}

int ScanBatch::Ask(const std::string& caption, const std::string& text, unsigned style) {
    return host_.ShowMessageBox(caption, text, style);
}

std::string ScanBatch::FullPath() const {
    return directory_ + kPathSeparator + template_.Format(index_);
}

void ScanBatch::End() {
    library_.CloseSource();
    host_.SetControlText(IDC_STATUS, kIdling);
    if (host_.GetCheckState(IDC_UPDATE_INDEX) != 0) {
        host_.SetControlText(IDC_BEGINNING_INDEX, std::to_string(index_));
    }
    host_.EnableControl(IDCANCEL, true);
}

} // namespace vellory
