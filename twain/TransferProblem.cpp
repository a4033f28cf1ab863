/*
 * Composes the caption, text and buttons from the kind of problem and whether images are pending;
 * showing them and acting on the answer is left to the caller.
 */
#include "twain/TransferProblem.h"

#include "scan/MessageBoxStyle.h"

namespace vellory {

TransferProblem TransferProblem::Make(Kind kind, const std::string& reason, bool morePending) {
    TransferProblem problem{kind, morePending, {}, {}, MB_ICONWARNING};
    if (kind == Kind::TransferFailed) {
        problem.caption = "Image Transfer Failed";
        problem.text = "The scanner could not transfer the image (" + reason + ").";
    } else {
        problem.caption = "Unreadable Image";
        problem.text =
            "The scanner delivered an image in a form that cannot be read (" + reason + ").";
    }
    problem.text += "\nImage will not be saved.";
    if (morePending) {
        problem.text += "\n\nDo you want to continue with the next image?";
        // Joins the warning icon already in style; any answer but IDYES then stops the batch.
        problem.style |= MB_YESNO;
    } else {
        problem.style |= MB_OK;
    }
    return problem;
}

} // namespace vellory
