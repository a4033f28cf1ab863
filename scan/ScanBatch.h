#pragma once

#include "files/FileIdentity.h"
#include "scan/BatchQuestion.h"
#include "scan/FileNameTemplate.h"
#include "scan/ImageHandle.h"

#include <optional>
#include <set>
#include <string>

namespace vellory {

class PageWriter;
class ScanHost;
class ScannerLibrary;

// One Scan command: from reading the dialog's fields to closing the source. Every front end
// runs this same batch; it talks to its window only through ScanHost.
class ScanBatch {
public:
    enum class Outcome {
        Refused, // the index or the template was refused; nothing was done
        // The first file name, or the creation of its missing folder, was not confirmed, or that
        // folder could not be created; the source was not opened.
        NotConfirmed,
        ScannerClosed,  // the scanner had no more images: its window was closed
        StoppedAtPrompt // the user answered No, or the index ran out
    };

    ScanBatch(ScanHost& host, ScannerLibrary& library, PageWriter& writer);

    Outcome Run();

    // The beginning index a batch starts from, or nullopt when it refuses the text (negative,
    // or outside the range of an int). Front ends that must know ahead ask here.
    static std::optional<int> UsableIndex(const std::string& beginningIndex);

    // The index of the cycle the batch ended in: what End writes back when box 1010 is ticked.
    int Index() const { return index_; }

private:
    enum class CycleEnd { Continue, End, ReleaseAndEnd };
    // What the tests on the cycle's name settled: the page may go there, the user skips the
    // name, or the batch ends.
    enum class NameCheck { Use, Skip, End };

    CycleEnd RunCycle();
    NameCheck CheckName();
    // The folder of a name is there, or the user had it created. False when it is missing and
    // the user declined, or it could not be created (which the user is told).
    bool FolderReady(const std::string& folder);
    // Asks whether to skip a name that cannot be written, showing why; Skip only where a later
    // index may be written.
    NameCheck AskToSkip(const std::string& fullPath);
    CycleEnd Acquired(ImageHandle image, long long& next);
    bool NameForTakenPage(std::string& whyLost);
    bool MoveIndexTo(long long next);
    int Ask(BatchQuestion::Id question, const std::string& path = {});
    int Ask(const BatchQuestion& question);
    // The status line while a question is up: what cannot be done, and why. A file is named as
    // the file list names it, so that the reason still fits on the line; the question beside it
    // gives the full path.
    void ShowReason(const std::string& what, const std::string& name, const std::string& reason);
    void PageNotSaved(const std::string& reason);
    std::string FullPath() const;
    void End();

    ScanHost& host_;
    ScannerLibrary& library_;
    PageWriter& writer_;
    std::string directory_;
    FileNameTemplate template_{""};
    int index_ = 0;
    FileIdentity checked_; // what the cycle's name held when it was tested
    // Whether another index gives another name, and another folder: where neither changes, what
    // keeps one name from being written keeps every later one too.
    bool nameFollowsIndex_ = true;
    bool folderFollowsIndex_ = true;
    bool sourceOpen_ = false; // the source opened: names are tested before each acquisition
    bool scannerClosed_ = false;
    bool imageDelivered_ = false;          // an image came in this batch: its window was open
    std::set<std::string> cleanedFolders_; // cleared of stale staging files in this batch
};

} // namespace vellory
