#pragma once

namespace vellory {

class ScanHost;
class ScannerLibrary;

// The Scan command of a desktop dialog: one batch, writing TIFF pages, on the dialog as its host.
// The batch runs inside the command's handler, and its prompts and the scanner's windows run
// event loops of their own, in which Scan may be pressed again: that press starts nothing.
class DialogBatch {
public:
    explicit DialogBatch(ScannerLibrary& library) : library_(library) {}

    void Run(ScanHost& dialog);
    bool Running() const { return running_; }

private:
    ScannerLibrary& library_;
    bool running_ = false;
};

} // namespace vellory
