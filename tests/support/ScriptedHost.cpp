/*
 * Stands in for the scan dialog: it keeps the controls' state in maps and answers message boxes
 * from a queue filled by Answer. Changes and prompts also go into events_, one list that shows
 * their order across controls.
 */
#include "tests/support/ScriptedHost.h"

#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"

namespace vellory::test {

ScriptedHost::ScriptedHost() {
    // Set directly rather than through SetControlText, so a new host starts with no events.
    texts_[IDC_STATUS] = "Status: idling...";
    texts_[IDC_IMAGES_WRITTEN] = "Images written: 0.";
}

void ScriptedHost::Answer(const std::string& answers) {
    for (char answer : answers) {
        // Any character but 'y' means No: "yn" queues IDYES, then IDNO.
        answers_.push_back(answer == 'y' ? IDYES : IDNO);
    }
}

std::vector<BatchQuestion::Id> ScriptedHost::PromptIds() const {
    std::vector<BatchQuestion::Id> ids;
    for (const BatchQuestion& prompt : prompts_) {
        ids.push_back(prompt.id);
    }
    return ids;
}

std::string ScriptedHost::Text(int id) const {
    const auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : found->second;
}

bool ScriptedHost::Enabled(int id) const {
    const auto found = enabled_.find(id);
    // A control never switched either way counts as enabled.
    return found == enabled_.end() || found->second;
}

std::string ScriptedHost::GetControlText(int id) {
    return Text(id);
}

void ScriptedHost::SetControlText(int id, const std::string& text) {
    texts_[id] = text;
    events_.push_back("text " + std::to_string(id) + " " + text);
}

void ScriptedHost::EnableControl(int id, bool enable) {
    enabled_[id] = enable;
    events_.push_back("enable " + std::to_string(id) + " " + (enable ? "1" : "0"));
}

void ScriptedHost::AddFileListEntry(const std::string& name) {
    fileList_.push_back(name);
    events_.push_back("list " + name);
}

int ScriptedHost::GetCheckState(int id) {
    const auto found = checks_.find(id);
    return found == checks_.end() ? 0 : found->second;
}

void ScriptedHost::PageNotSaved(const std::string& reason) {
    notSaved_.push_back(reason);
    events_.push_back("not saved " + reason);
}

int ScriptedHost::ShowMessageBox(const BatchQuestion& question) {
    prompts_.push_back(question);
    events_.push_back("prompt " + question.caption);
    // With no answer queued, the prompt is counted in unanswered_ and gets a default: OK for a box
    // with only that button, otherwise No. The mask leaves out style bits such as the icon. While
    // answers remain, an OK box uses one up too.
    if (answers_.empty()) {
        ++unanswered_;
        return (question.style & MB_TYPEMASK) == MB_OK ? IDANSWER_OK : IDNO;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

} // namespace vellory::test
