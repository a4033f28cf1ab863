#pragma once

#include "twain/TransferProblem.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace vellory::test {

// The scanner library's messages about transfers that brought no image, answered from a list of
// 'y'/'n' (No once it is empty) and recorded as "failed, more" or "unreadable, last".
class RecordedProblems {
public:
    explicit RecordedProblems(std::string answers = {}) : answers_(std::move(answers)) {}

    TransferPrompt Prompt() {
        return [this](OwnerWindow, const TransferProblem& problem) {
            shown.push_back(std::string(problem.kind == TransferProblem::Kind::TransferFailed
                                            ? "failed"
                                            : "unreadable") +
                            (problem.morePending ? ", more" : ", last"));
            if (!problem.morePending) {
                return IDOK;
            }
            const char answer = next_ < answers_.size() ? answers_[next_++] : 'n';
            return answer == 'y' ? IDYES : IDNO;
        };
    }

    std::vector<std::string> shown;

private:
    std::string answers_;
    std::size_t next_ = 0;
};

} // namespace vellory::test
