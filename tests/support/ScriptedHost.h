#pragma once

#include "scan/ScanHost.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace vellory::test {

// A host window for the batch: control texts and check states in maps, message boxes answered
// from a list (IDNO once the list is empty) and recorded as shown.
class ScriptedHost : public ScanHost {
public:
    ScriptedHost();

    void SetField(int id, const std::string& text) { texts_[id] = text; }
    void SetCheck(int id, int state) { checks_[id] = state; }
    void Answer(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
    // Answers YES/NO given as 'y'/'n' characters, e.g. "yyn".
    void Answer(const std::string& answers);

    const std::vector<BatchQuestion>& Prompts() const { return prompts_; }
    std::vector<BatchQuestion::Id> PromptIds() const;
    const std::vector<std::string>& FileList() const { return fileList_; }
    std::string Text(int id) const;
    bool Enabled(int id) const;
    // Control changes in order: "text 1004 Status: scanning...", "enable 2 0", ..., with
    // "prompt CAPTION" and "not saved REASON" where they came.
    const std::vector<std::string>& Events() const { return events_; }
    int UnansweredPrompts() const { return unanswered_; }
    // The reasons given for images not saved, in order.
    const std::vector<std::string>& NotSaved() const { return notSaved_; }

    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    void AddFileListEntry(const std::string& name) override;
    int GetCheckState(int id) override;
    int ShowMessageBox(const BatchQuestion& question) override;
    void PageNotSaved(const std::string& reason) override;
    int& ImagesWritten() override { return imagesWritten_; }
    OwnerWindow Window() override { return this; }

private:
    std::map<int, std::string> texts_;
    std::map<int, int> checks_;
    std::map<int, bool> enabled_;
    std::deque<int> answers_;
    std::vector<BatchQuestion> prompts_;
    std::vector<std::string> fileList_;
    std::vector<std::string> events_;
    std::vector<std::string> notSaved_;
    int imagesWritten_ = 0;
    int unanswered_ = 0;
};

} // namespace vellory::test
