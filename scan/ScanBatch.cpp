#include "scan/ScanBatch.h"

#include "files/Paths.h"
#include "files/StagingFiles.h"
#include "scan/BatchQuestion.h"
#include "scan/BeginningIndex.h"
#include "scan/ControlIds.h"
#include "scan/ImageInfo.h"
#include "scan/MessageBoxStyle.h"
#include "scan/OutputFolder.h"
#include "scan/PageWriter.h"
#include "scan/ScanHost.h"
#include "scan/ScannerLibrary.h"
#include "scan/TargetFile.h"
#include "scan/UnwritableName.h"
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
    // Any conversion formats 0 and 1 differently, so two names tell where the index shows.
    const std::string first = directory_ + kPathSeparator + template_.Format(0);
    const std::string second = directory_ + kPathSeparator + template_.Format(1);
    nameFollowsIndex_ = first != second;
    folderFollowsIndex_ = SplitPath(first).folder != SplitPath(second).folder;

    if (Ask(BatchQuestion::Id::FirstFilename, FullPath()) != IDYES) {
        return Outcome::NotConfirmed;
    }
    // A missing folder would make every name unwritable, one question per index: it is offered
    // for creation before the scanner is asked for anything.
    if (!FolderReady(SplitPath(FullPath()).folder)) {
        return Outcome::NotConfirmed;
    }

    // Pages are staged beside their names: a signal that ends the program while one is written
    // takes the staging file with it, and what earlier runs could not take is removed as the
    // batch comes to each folder.
    const RemoveStagingFilesOnSignals removeStagingOnSignals;
    cleanedFolders_.clear();

    library_.OpenSource();
    library_.SetMultiTransfer(1);
    // A source that could not be opened (no scanner, a password refused or not given) delivers
    // nothing: no name is asked about for a page that cannot come. The acquisition says why.
    sourceOpen_ = library_.SourceState() >= ScannerLibrary::kSourceOpen;
    if (!sourceOpen_ && Trace::On()) {
        Trace::Line("batch: the source did not open; no name is tested before the acquisition");
    }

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
    if (sourceOpen_) {
        switch (CheckName()) {
        case NameCheck::Use:
            break;
        case NameCheck::Skip:
            return MoveIndexTo(static_cast<long long>(index_) + 1) ? CycleEnd::Continue
                                                                   : CycleEnd::End;
        case NameCheck::End:
            return CycleEnd::End;
        }
    }

    host_.SetControlText(IDC_STATUS, kScanning);
    host_.EnableControl(IDCANCEL, false);
    if (sourceOpen_) {
        // The name is settled: the page's rows may go to its file as they arrive.
        library_.StreamNextImageTo(writer_.StreamTo(FullPath(), checked_));
    }
    const ImageHandle image = library_.AcquireImage(host_.Window());
    library_.StreamNextImageTo(nullptr);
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
    if (!sourceOpen_) {
        // The library opened the source at the acquisition after all (TWAIN's tries again): the
        // name is tested now, with the page in hand, and a page with no name is not kept.
        sourceOpen_ = true;
        for (NameCheck check = CheckName(); check != NameCheck::Use; check = CheckName()) {
            if (check == NameCheck::End || !MoveIndexTo(static_cast<long long>(index_) + 1)) {
                library_.FreeImage(image);
                PageNotSaved("no name was settled for it");
                return CycleEnd::ReleaseAndEnd;
            }
        }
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

ScanBatch::NameCheck ScanBatch::CheckName() {
    const std::string fullPath = FullPath();
    if (const std::string folder = SplitPath(fullPath).folder;
        cleanedFolders_.insert(folder).second) {
        // Each folder the batch comes to: a template whose folder follows the index may name a
        // new one.
        if (!FolderReady(folder)) {
            return NameCheck::End;
        }
        RemoveStaleStagingFiles(folder);
    }

    const std::optional<FileIdentity> existing = TargetFile::Exists(fullPath);
    if (existing && Ask(BatchQuestion::Id::OverwriteFile, fullPath) != IDYES) {
        return NameCheck::End;
    }
    checked_ = existing.value_or(FileIdentity{});

    if (!TargetFile::CanWrite(fullPath)) {
        return AskToSkip(fullPath);
    }
    return NameCheck::Use;
}

bool ScanBatch::FolderReady(const std::string& folder) {
    if (!OutputFolder::IsMissing(folder)) {
        return true;
    }
    if (Ask(BatchQuestion::Id::CreateFolder, folder) != IDYES) {
        return false;
    }
    const Result<void> created = OutputFolder::Create(folder);
    if (created) {
        return true;
    }
    const std::string before = host_.GetControlText(IDC_STATUS);
    ShowReason("cannot create the folder", folder, created.Error());
    BatchQuestion notCreated = BatchQuestion::Make(BatchQuestion::Id::FolderNotCreated, folder);
    notCreated.reason = created.Error();
    Ask(notCreated);
    host_.SetControlText(IDC_STATUS, before);
    return false;
}

// Where the folder itself refuses (read-only, not there, no permission) and the index does not
// change the folder, or every index names the same file, no later index can be written either:
// the question is asked once, and whatever the answer the batch ends there with the index
// unmoved, rather than walking the index on over names that all fail alike.
ScanBatch::NameCheck ScanBatch::AskToSkip(const std::string& fullPath) {
    const UnwritableName::Reason why = UnwritableName::Explain(fullPath);
    BatchQuestion question = BatchQuestion::Make(BatchQuestion::Id::SkipUnwritableName, fullPath);
    question.reason = why.text;
    question.noLaterIndex = !nameFollowsIndex_ || (why.blocksTheFolder && !folderFollowsIndex_);
    ShowReason("cannot write", template_.Format(index_), why.text);
    if (Ask(question) != IDYES || question.noLaterIndex) {
        return NameCheck::End;
    }
    return NameCheck::Skip;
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

    if (!IsWritableDepth(info.depth)) {
        PageNotSaved("its depth of " + std::to_string(info.depth) +
                     " bits per pixel is not supported");
        if (Ask(BatchQuestion::Id::UnsupportedFormat) != IDYES) {
            return CycleEnd::ReleaseAndEnd;
        }
        askIncrement(BatchQuestion::Id::IncrementIndexShowingPath);
        return CycleEnd::Continue;
    }

    WriteStatus written = TiffNameTaken;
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
        std::string whyLost;
        if (written == TiffNameTaken && !NameForTakenPage(whyLost)) {
            PageNotSaved(whyLost);
            return CycleEnd::ReleaseAndEnd;
        }
    }
    const std::string fullPath = FullPath();
    if (written == TiffWritten) {
        ++host_.ImagesWritten();
        host_.SetControlText(IDC_IMAGES_WRITTEN,
                             "Images written: " + std::to_string(host_.ImagesWritten()) + ".");
        host_.AddFileListEntry(template_.Format(index_));
        next = static_cast<long long>(index_) + 1;
        return CycleEnd::Continue;
    }
    // The prompts keep their own words; the system's reason goes beside them.
    const bool openFailed = written == TiffOpenFailed;
    const std::string reason = writer_.LastFailure();
    ShowReason("cannot write", template_.Format(index_), reason);
    PageNotSaved(!reason.empty() ? reason
                 : openFailed    ? "the file could not be opened for writing"
                                 : "the file could not be written");
    BatchQuestion failed = BatchQuestion::Make(openFailed ? BatchQuestion::Id::FileOpenFailed
                                                          : BatchQuestion::Id::OutputFailure,
                                               fullPath);
    failed.reason = reason;
    if (Ask(failed) != IDYES) {
        return CycleEnd::ReleaseAndEnd;
    }
    askIncrement(openFailed ? BatchQuestion::Id::IncrementIndex
                            : BatchQuestion::Id::IncrementIndexShowingPath);
    return CycleEnd::Continue;
}

// Another program wrote the page's name after the batch tested it (a second batch into the same
// folder, a copy). The page is in hand: it replaces that file only when the user says so, and
// otherwise goes to the next name that holds no file, a name that cannot be written asked about
// as before an acquisition. False when the user stopped or no name is left: the page is lost,
// and `whyLost` says why.
bool ScanBatch::NameForTakenPage(std::string& whyLost) {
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
        } else if (AskToSkip(fullPath) != NameCheck::Skip) {
            whyLost = "\"" + fullPath + "\" cannot be written";
            return false;
        }
        if (!MoveIndexTo(static_cast<long long>(index_) + 1)) {
            whyLost = "the index has reached its largest value";
            return false;
        }
        if (FullPath() == fullPath) {
            // A template without a conversion: no other name to go to.
            whyLost = "another program wrote \"" + fullPath + "\" while it was scanned";
            return false;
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
    return Ask(BatchQuestion::Make(question, path));
}

int ScanBatch::Ask(const BatchQuestion& question) {
    const int answer = host_.ShowMessageBox(question);
    if (Trace::On()) {
        Trace::Line("batch: asked \"%s\"%s%s%s%s, answer %s", question.caption.c_str(),
                    question.path.empty() ? "" : " about ", question.path.c_str(),
                    question.reason.empty() ? "" : ": ", question.reason.c_str(),
                    answer == IDYES ? "Yes" : (answer == IDNO ? "No" : "OK"));
    }
    return answer;
}

void ScanBatch::ShowReason(const std::string& what, const std::string& name,
                           const std::string& reason) {
    host_.SetControlText(IDC_STATUS, "Status: " + what + " \"" + name + "\"" +
                                         (reason.empty() ? "" : ": " + reason));
}

void ScanBatch::PageNotSaved(const std::string& reason) {
    if (Trace::On()) {
        Trace::Line("batch: the page was not saved: %s", reason.c_str());
    }
    host_.PageNotSaved(reason);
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
