#pragma once

#include "scan/OwnerWindow.h"

#include <functional>
#include <string>

namespace vellory {

// What the scanner library tells the user when a transfer brings no image that can be saved:
// the transfer failed, or the source delivered an image in a form that cannot be read. With more
// images pending the user is asked whether to go on with them (IDYES) or stop the batch;
// otherwise the message is only shown. Worded like the batch's own prompts.
struct TransferProblem {
    enum class Kind { TransferFailed, UnreadableImage };

    static TransferProblem Make(Kind kind, const std::string& reason, bool morePending);

    Kind kind;
    bool morePending;
    std::string caption;
    std::string text;
    unsigned style; // MessageBoxStyle bits
};

// Shows the problem over the owner window and returns the answer (IDYES, IDNO or IDANSWER_OK).
using TransferPrompt = std::function<int(OwnerWindow owner, const TransferProblem& problem)>;

} // namespace vellory
