#include "cli/TerminalHost.h"

#include "cli/Interrupt.h"
#include "scan/ControlIds.h"
#include "scan/MessageBoxStyle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace vellory {

namespace {

enum class LineRead { Line, EndOfInput, Interrupted };

// One line of standard input, read a byte at a time straight from the descriptor: nothing past
// the line is taken, so the next question gets the next line. A Ctrl-C ends the wait, whichever
// thread its signal landed on.
LineRead ReadLine(std::string& line) {
    line.clear();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Interrupt::Descriptor(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (Interrupt::Requested()) {
            return LineRead::Interrupted;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LineRead::EndOfInput;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                return LineRead::Line;
            }
            line += c;
        } else if (n == 0) {
            return line.empty() ? LineRead::EndOfInput : LineRead::Line;
        } else if (errno != EINTR && errno != EAGAIN) {
            return LineRead::EndOfInput;
        }
    }
}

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
                           std::string beginningIndex, bool answerYes)
    : answerYes_(answerYes), echoAnswers_(::isatty(STDIN_FILENO) == 0) {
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
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
}

int TerminalHost::GetCheckState(int id) {
    return id == IDC_UPDATE_INDEX ? 1 : 0;
}

bool TerminalHost::IsSkipQuestion(const std::string& caption, const std::string& text) const {
    return caption == "Increment Index?" && text.rfind("Cannot open \"", 0) == 0;
}

int TerminalHost::ShowMessageBox(const std::string& caption, const std::string& text,
                                 unsigned style) {
    // A blank line after each question keeps one apart from the next.
    std::fprintf(stderr, "%s\n%s", caption.c_str(), text.c_str());
    if ((style & MB_TYPEMASK) == MB_OK) {
        std::fputs("\n\n", stderr);
        std::fflush(stderr);
        return IDANSWER_OK;
    }
    std::fputs(" [y/N] ", stderr);
    skipsInARow_ = IsSkipQuestion(caption, text) ? skipsInARow_ + 1 : 0;

    int answer = IDNO;
    std::string shown;
    bool lineEnded = false; // the user's Enter has already ended the line on the terminal
    if (Interrupt::Requested()) {
        // After a Ctrl-C every question is answered No, so that the batch ends the shortest way.
        shown = "n";
    } else if (answerYes_ && skipsInARow_ > kMaxSkipsInARow) {
        shown = "n (--yes skips at most " + std::to_string(kMaxSkipsInARow) + " names in a row)";
    } else if (answerYes_) {
        shown = "y";
        answer = IDYES;
    } else {
        std::fflush(stderr);
        std::string line;
        if (ReadLine(line) == LineRead::Line) {
            answer = IsYes(line) ? IDYES : IDNO;
            shown = line;
            lineEnded = !echoAnswers_;
        }
    }
    std::fprintf(stderr, "%s\n", lineEnded ? "" : (shown + "\n").c_str());
    std::fflush(stderr);
    return answer;
}

} // namespace vellory
