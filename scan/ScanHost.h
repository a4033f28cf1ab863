#pragma once

#include "scan/BatchQuestion.h"
#include "scan/OwnerWindow.h"

#include <string>

namespace vellory {

// What the batch needs of the window it runs in: the dialog's controls by id, its file list,
// modal yes/no prompts it owns, and its images-written count.
class ScanHost {
public:
    virtual ~ScanHost() = default;

    virtual std::string GetControlText(int id) = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void AddFileListEntry(const std::string& name) = 0;
    virtual int GetCheckState(int id) = 0;
    // Shows the message with its caption, text and style; returns the answer (IDYES, IDNO,
    // IDANSWER_OK). Any answer but IDYES counts as No.
    virtual int ShowMessageBox(const BatchQuestion& question) = 0;
    // An image the scanner delivered was not written, and why ("No space left on device"): told
    // before the batch asks how to go on, so that a scanner window still showing the page can
    // say it was not saved. Every image delivered is either listed or told here.
    virtual void PageNotSaved(const std::string& /*reason*/) {}
    // m_imagesWritten of the dialog: it outlives every batch.
    virtual int& ImagesWritten() = 0;
    virtual OwnerWindow Window() = 0;
};

} // namespace vellory
