#include "scan/ScanBatch.h"

#include "files/Paths.h"
#include "files/StagingFiles.h"
#include "scan/BatchQuestion.h"
#include "scan/BeginningIndex.h"
#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"
#include "scan/PageWriter.h"
#include "scan/ScanHost.h"
#include "scan/ScannerLibrary.h"
#include "scan/TargetFile.h"
#include "trace/Trace.h"

#include <climits>

namespace vellory {

namespace {

constexpr const char* kIdling = "Status: idling...";
constexpr const char* kScanning = "Status: scanning...";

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
        Ask(BatchQuestion::Id::InvalidBeginningIndex);
        return Outcome::Refused;
    }
    directory_ = host_.GetControlText(IDC_OUTPUT_DIRECTORY);
    template_ = FileNameTemplate(host_.GetControlText(IDC_FILENAME_PRINTF));
    if (!template_.IsValid()) {
        Ask(BatchQuestion::Id::InvalidTemplate);
        return Outcome::Refused;
    }
    index_ = *beginning;
    scannerClosed_ = false;
    imageDelivered_ = false;

    if (Ask(BatchQuestion::Id::FirstFilename, FullPath()) != IDYES) {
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
    // A scanner window that closed with the last image (a page count reached, a source that
    // disables itself after its transfers) delivers no more: no name is tested, and nobody asked
    // about overwriting, for an image that will never come.
    if (imageDelivered_ && library_.SourceState() < ScannerLibrary::kSourceEnabled) {
        if (Trace::On()) {
            Trace::Line("batch: the scanner's window closed with the last image");
        }
        scannerClosed_ = true;
        return CycleEnd::End;
    }
    const std::string fullPath = FullPath();
    if (const std::string folder = SplitPath(fullPath).folder;
        cleanedFolders_.insert(folder).second) {
        RemoveStaleStagingFiles(folder);
    }

    const std::optional<FileIdentity> existing = TargetFile::Exists(fullPath);
    if (existing && Ask(BatchQuestion::Id::OverwriteFile, fullPath) != IDYES) {
        return CycleEnd::End;
    }
    checked_ = existing.value_or(FileIdentity{});

    if (!TargetFile::CanWrite(fullPath)) {
        if (Ask(BatchQuestion::Id::SkipUnwritableName, fullPath) != IDYES) {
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
        if (Trace::On()) {
            Trace::Line("batch: the scanner's window is closed (source state %d, image %s)", state,
                        image == 0 ? "none" : "given");
        }
        scannerClosed_ = true;
        return CycleEnd::End;
    }

    imageDelivered_ = true;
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

    const auto askIncrement = [&](BatchQuestion::Id question) {
        next = Ask(question, FullPath()) == IDYES ? static_cast<long long>(index_) + 1 : index_;
    };

    if (!IsSupportedDepth(info.depth)) {
        if (Ask(BatchQuestion::Id::UnsupportedFormat) != IDYES) {
            return CycleEnd::ReleaseAndEnd;
        }
        askIncrement(BatchQuestion::Id::IncrementIndexShowingPath);
        return CycleEnd::Continue;
    }

    TiffResult written = TiffNameTaken;
    while (written == TiffNameTaken) {
        const std::string fullPath = FullPath();
        host_.SetControlText(IDC_STATUS, "Status: writing \"" + fullPath + "\"...");
        written = writer_.WriteTiffPage(fullPath, info, image, checked_);
        if (Trace::On()) {
            const char* results[] = {"written", "could not be opened", "failed during the write",
                                     "taken by another file since it was checked"};
            Trace::Line("batch: page %d x %d, depth %d, to \"%s\": %s", info.width, info.height,
                        info.depth, fullPath.c_str(),
                        written >= 0 && written <= 3 ? results[written] : "?");
        }
        if (written == TiffNameTaken && !NameForTakenPage()) {
            return CycleEnd::ReleaseAndEnd;
        }
    }
    const std::string fullPath = FullPath();
    switch (written) {
    case TiffWritten:
        ++host_.ImagesWritten();
        host_.SetControlText(IDC_IMAGES_WRITTEN,
                             "Images written: " + std::to_string(host_.ImagesWritten()) + ".");
        host_.AddFileListEntry(template_.Format(index_));
        next = static_cast<long long>(index_) + 1;
        return CycleEnd::Continue;
    case TiffOpenFailed:
        if (Ask(BatchQuestion::Id::FileOpenFailed, fullPath) != IDYES) {
            return CycleEnd::ReleaseAndEnd;
        }
        askIncrement(BatchQuestion::Id::IncrementIndex);
        return CycleEnd::Continue;
    case TiffWriteFailed:
    case TiffNameTaken:
        break;
    }
    if (Ask(BatchQuestion::Id::OutputFailure, fullPath) != IDYES) {
        return CycleEnd::ReleaseAndEnd;
    }
    askIncrement(BatchQuestion::Id::IncrementIndexShowingPath);
    return CycleEnd::Continue;
}

// Another program wrote the page's name after the batch tested it (a second batch into the same
// folder, a copy). The page is in hand: it replaces that file only when the user says so, and
// otherwise goes to the next name that holds no file, a name that cannot be written asked about
// as before an acquisition. False when the user stopped or no name is left: the page is lost.
bool ScanBatch::NameForTakenPage() {
    for (bool first = true;; first = false) {
        const std::string fullPath = FullPath();
        if (const std::optional<FileIdentity> found = TargetFile::Exists(fullPath)) {
            if (first && Ask(BatchQuestion::Id::NameTaken, fullPath) == IDYES) {
                checked_ = *found;
                return true;
            }
        } else if (TargetFile::CanWrite(fullPath)) {
            checked_ = {};
            return true;
        } else if (Ask(BatchQuestion::Id::SkipUnwritableName, fullPath) != IDYES) {
            return false;
        }
        if (!MoveIndexTo(static_cast<long long>(index_) + 1)) {
            return false;
        }
        if (FullPath() == fullPath) {
            return false; // a template without a conversion: no other name to go to
        }
    }
}

bool ScanBatch::MoveIndexTo(long long next) {
    // The index never wraps: a batch that would need an index past the largest int ends, and
    // says why.
    if (next > INT_MAX) {
        Ask(BatchQuestion::Id::IndexLimitReached);
        return false;
    }
    if (Trace::On() && next != index_) {
        Trace::Line("batch: index %d -> %lld", index_, next);
    }
    index_ = static_cast<int>(next);
    return true;
}

int ScanBatch::Ask(BatchQuestion::Id question, const std::string& path) {
    const BatchQuestion shown = BatchQuestion::Make(question, path);
    const int answer = host_.ShowMessageBox(shown);
    if (Trace::On()) {
        Trace::Line("batch: asked \"%s\"%s%s, answer %s", shown.caption.c_str(),
                    path.empty() ? "" : " about ", path.c_str(),
                    answer == IDYES ? "Yes" : (answer == IDNO ? "No" : "OK"));
    }
    return answer;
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
