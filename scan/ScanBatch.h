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
        Refused,        // the index or the template was refused; nothing was done
        NotConfirmed,   // the first file name was not confirmed; the source was not opened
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

    CycleEnd RunCycle();
    CycleEnd Acquired(ImageHandle image, long long& next);
    bool NameForTakenPage();
    bool MoveIndexTo(long long next);
    int Ask(BatchQuestion::Id question, const std::string& path = {});
    std::string FullPath() const;
    void End();

    ScanHost& host_;
    ScannerLibrary& library_;
    PageWriter& writer_;
    std::string directory_;
    FileNameTemplate template_{""};
    int index_ = 0;
    FileIdentity checked_; // what the cycle's name held when it was tested
    bool scannerClosed_ = false;
    bool imageDelivered_ = false;          // an image came in this batch: its window was open
    std::set<std::string> cleanedFolders_; // cleared of stale staging files in this batch
};

} // namespace vellory
