#include "cli/TerminalHost.h"

#include "cli/InputLine.h"
#include "cli/Interrupt.h"
#include "cli/StandardStreams.h"
#include "files/Paths.h"
#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace vellory {

namespace {

bool IsYes(std::string answer) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    answer.erase(answer.begin(), std::find_if_not(answer.begin(), answer.end(), blank));
    answer.erase(std::find_if_not(answer.rbegin(), answer.rend(), blank).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

} // namespace

TerminalHost::TerminalHost(std::string outputDirectory, std::string fileTemplate,
                           std::string beginningIndex, Answers answers, char separator)
    : answers_(answers), separator_(separator), echoAnswers_(::isatty(STDIN_FILENO) == 0) {
    texts_[IDC_OUTPUT_DIRECTORY] = std::move(outputDirectory);
    texts_[IDC_FILENAME_PRINTF] = std::move(fileTemplate);
    texts_[IDC_BEGINNING_INDEX] = std::move(beginningIndex);
}

std::string TerminalHost::GetControlText(int id) {
    const auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : found->second;
}

void TerminalHost::SetControlText(int id, const std::string& text) {
    // The status lines are kept but not shown: "Scanning page N..." tells the same on a terminal.
    texts_[id] = text;
}

void TerminalHost::EnableControl(int, bool) {}

void TerminalHost::AddFileListEntry(const std::string& name) {
    skipsInARow_ = 0;
    // The path as the batch formed it, so that the next command in a pipeline can open it.
    StandardStreams::Print(texts_[IDC_OUTPUT_DIRECTORY] + "/" + name + separator_);
}

int TerminalHost::GetCheckState(int id) {
    return id == IDC_UPDATE_INDEX ? 1 : 0;
}

void TerminalHost::SayWhy(const BatchQuestion& question) {
    if (question.reason.empty()) {
        return;
    }
    if (question.id == BatchQuestion::Id::FolderNotCreated) {
        std::fprintf(stderr, "vellory-scan: cannot create the folder \"%s\": %s\n",
                     question.path.c_str(), question.reason.c_str());
        return;
    }
    if (question.id != BatchQuestion::Id::SkipUnwritableName) {
        return; // a page that was not written has said why already (PageNotSaved)
    }
    const std::string explanation =
        question.reason + " (in \"" + SplitPath(question.path).folder + "\")";
    if (explanation != lastExplanation_) {
        lastExplanation_ = explanation;
        std::fprintf(stderr, "vellory-scan: cannot write \"%s\": %s\n", question.path.c_str(),
                     question.reason.c_str());
    }
}

void TerminalHost::PageNotSaved(const std::string& reason) {
    ++pagesNotSaved_;
    std::fprintf(stderr, "vellory-scan: the image was not saved: %s\n", reason.c_str());
    std::fflush(stderr);
}

int TerminalHost::ShowMessageBox(const BatchQuestion& question) {
    const bool skipQuestion = question.id == BatchQuestion::Id::SkipUnwritableName;
    const bool overwriteQuestion = question.id == BatchQuestion::Id::OverwriteFile ||
                                   question.id == BatchQuestion::Id::NameTaken;
    SayWhy(question);

    // A blank line after each question keeps one apart from the next.
    std::fprintf(stderr, "%s\n%s", question.caption.c_str(), question.text.c_str());
    if ((question.style & MB_TYPEMASK) == MB_OK) {
        std::fputs("\n\n", stderr);
        std::fflush(stderr);
        return IDANSWER_OK;
    }
    std::fputs(" [y/N] ", stderr);
    skipsInARow_ = skipQuestion ? skipsInARow_ + 1 : 0;

    int answer = IDNO;
    std::string shown;
    bool lineEnded = false; // the user's Enter has already ended the line on the terminal
    if (Interrupt::Requested()) {
        // After a Ctrl-C every question is answered No, so that the batch ends the shortest way.
        shown = "n";
    } else if (overwriteQuestion && answers_.overwrite) {
        shown = "y (--overwrite)";
        answer = IDYES;
    } else if (overwriteQuestion && answers_.yes) {
        shown = "n (--yes keeps existing files; --overwrite replaces them)";
    } else if (answers_.yes && question.noLaterIndex) {
        // The batch ends whatever the answer; said so rather than a Yes that skips nothing.
        shown = "n (no later index can be written either)";
    } else if (answers_.yes && question.id == BatchQuestion::Id::CreateFolder) {
        shown = "n (--yes creates no folder)";
    } else if (answers_.yes && skipsInARow_ > kMaxSkipsInARow) {
        shown = "n (--yes skips at most " + std::to_string(kMaxSkipsInARow) + " names in a row)";
    } else if (answers_.yes) {
        shown = "y";
        answer = IDYES;
    } else {
        std::fflush(stderr);
        std::string line;
        if (InputLine::Read(line) == InputLine::Outcome::Line) {
            answer = IsYes(line) ? IDYES : IDNO;
            shown = line;
            lineEnded = !echoAnswers_;
        }
    }
    std::fprintf(stderr, "%s\n", lineEnded ? "" : (shown + "\n").c_str());
    if (question.noLaterIndex && answer == IDYES) {
        // The batch ends all the same: a Yes that skips nothing is not left unexplained.
        std::fputs("vellory-scan: no later index can be written either\n", stderr);
    }
    std::fflush(stderr);
    return answer;
}

} // namespace vellory
