#pragma once

#include "scan/ImageHandle.h"
#include "scan/OwnerWindow.h"

#include <cstdint>
#include <memory>

namespace vellory {

class PageStream;

// The scanner library as the batch and the page writer use it. Results that callers ignore are
// still returned (non-zero for success) so that an implementation can report something.
class ScannerLibrary {
public:
    // SourceState's values, numbered as the scanner protocol numbers its states. The batch asks
    // only whether the state is kSourceEnabled or above: the scanner's window is open.
    static constexpr int kPreSession = 1;        // nothing loaded or opened
    static constexpr int kSourceManagerOpen = 3; // the library is ready, no source is open
    static constexpr int kSourceOpen = 4;        // a source is open, its window is closed
    static constexpr int kSourceEnabled = 5;     // the scanner's window is open
    static constexpr int kTransferReady = 6;     // ... and an image is ready to be transferred

    virtual ~ScannerLibrary() = default;

    virtual int SelectSource(OwnerWindow owner) = 0;
    virtual int OpenSource() = 0;
    virtual int SetMultiTransfer(int enable) = 0;
    virtual ImageHandle AcquireImage(OwnerWindow owner) = 0;
    virtual int SourceState() = 0;
    virtual int LockImage(ImageHandle image) = 0;
    virtual double QueryXResolution(ImageHandle image) = 0;
    virtual double QueryYResolution(ImageHandle image) = 0;
    virtual int QueryWidth(ImageHandle image) = 0;
    virtual int QueryHeight(ImageHandle image) = 0;
    virtual int QueryDepth(ImageHandle image) = 0;
    virtual int QueryRowBytes(ImageHandle image) = 0;
    // Both copy exactly one row in the file's form (width * depth / 8 bytes, rounded up) and
    // never more; ReadRowRGB serves 24-bit images only.
    virtual int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) = 0;
    virtual int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) = 0;
    virtual int UnlockImage(ImageHandle image) = 0;
    virtual int FreeImage(ImageHandle image) = 0;
    virtual int CloseSource() = 0;

    // Asks an acquisition under way to end once the current transfer is done: AcquireImage then
    // returns 0 and the scanner's window is closed. The dialog calls it when the user leaves it
    // while its batch waits for the scanner; a library whose own window offers the way out needs
    // nothing more.
    virtual void StopAcquisition() {}
    // The next image AcquireImage delivers goes to `stream` row by row as it is read, where the
    // library reads pages that way; nullptr: none. Each image is streamed at most once: the
    // batch gives a stream before each acquisition whose name it has settled.
    virtual void StreamNextImageTo(std::shared_ptr<PageStream> /*stream*/) {}
};

} // namespace vellory
