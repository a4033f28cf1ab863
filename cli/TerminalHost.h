#pragma once

#include "scan/ScanHost.h"

#include <map>
#include <string>

namespace vellory {

// The main dialog as the batch sees it, on a terminal: the three fields hold the command line's
// texts, box 1010 is ticked so that End writes the next index back, the file list is standard
// output and the prompts are questions on standard error answered on standard input.
class TerminalHost : public ScanHost {
public:
    // --yes answers Yes to "Cannot open ... Increment the index and continue?" this many times in
    // a row, then No: a name that can never be written (a template without a conversion that
    // names a folder, a read-only disk) would otherwise go on to the end of the int range.
    static constexpr int kMaxSkipsInARow = 100;

    TerminalHost(std::string outputDirectory, std::string fileTemplate, std::string beginningIndex,
                 bool answerYes);

    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void AddFileListEntry(const std::string& name) override;
    int GetCheckState(int id) override;
    int ShowMessageBox(const std::string& caption, const std::string& text,
                       unsigned style) override;
    int& ImagesWritten() override { return imagesWritten_; }
    OwnerWindow Window() override { return nullptr; }

private:
    bool IsSkipQuestion(const std::string& caption, const std::string& text) const;

    std::map<int, std::string> texts_;
    bool answerYes_;
    int skipsInARow_ = 0; // "Cannot open ..." questions since the last other question or file
    bool echoAnswers_;    // standard input is no terminal, so the answer is not seen otherwise
    int imagesWritten_ = 0;
};

} // namespace vellory
