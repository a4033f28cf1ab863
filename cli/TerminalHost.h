#pragma once

#include "scan/ScanHost.h"

#include <map>
#include <string>

namespace vellory {

// The main dialog as the batch sees it, on a terminal: the three fields hold the command line's
// texts, box 1010 is ticked so that End writes the next index back, the file list is standard
// output (each file's path) and the prompts are questions on standard error answered on
// standard input, or by --yes and --overwrite.
class TerminalHost : public ScanHost {
public:
    // --yes answers Yes to "Cannot open ... Increment the index and continue?" this many times in
    // a row, then No: names that cannot be written one after another for reasons of their own
    // (read-only files in the way) would otherwise go on to the end of the int range.
    static constexpr int kMaxSkipsInARow = 100;

    struct Answers {
        bool yes = false;       // --yes: every question but an overwrite is answered Yes
        bool overwrite = false; // --overwrite: an overwrite is answered Yes
    };

    TerminalHost(std::string outputDirectory, std::string fileTemplate, std::string beginningIndex,
                 Answers answers, char separator);

    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void AddFileListEntry(const std::string& name) override;
    int GetCheckState(int id) override;
    int ShowMessageBox(const BatchQuestion& question) override;
    // Says why, and counts the page as not saved.
    void PageNotSaved(const std::string& reason) override;
    int& ImagesWritten() override { return imagesWritten_; }
    OwnerWindow Window() override { return nullptr; }

    // Images the scanner delivered that were not written (an unsupported format, a file that
    // could not be opened or written), whatever the answers said about going on.
    int PagesNotSaved() const { return pagesNotSaved_; }

private:
    // The system's reason that comes with a question, on a line of its own before it: for
    // "Cannot open ..." once for each reason in a row, as one name after another fails alike.
    void SayWhy(const BatchQuestion& question);

    std::map<int, std::string> texts_;
    Answers answers_;
    char separator_; // after each path on standard output
    std::string lastExplanation_;
    int skipsInARow_ = 0; // "Cannot open ..." questions since the last other question or file
    bool echoAnswers_;    // standard input is no terminal, so the answer is not seen otherwise
    int imagesWritten_ = 0;
    int pagesNotSaved_ = 0;
};

} // namespace vellory
