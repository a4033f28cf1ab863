#pragma once

#include "scan/ImageHoldingLibrary.h"
#include "twain/TransferProblem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vellory {

namespace detail {
class SourceManager;
} // namespace detail

// The scanner library on the TWAIN data source manager (Windows). The manager's DLL is loaded
// when first needed; the source shows its own window (ShowUI, modeless) and delivers images by
// native transfer, one per AcquireImage, which runs its own message loop meanwhile. OwnerWindow
// arguments are the owner's HWND. SourceState reports the protocol's state, 1 to 7.
//
// A transfer that fails, or an image that cannot be read, is told to the user through the
// prompt (a message box over the owner by default), who chooses whether the images still
// pending follow; nothing is dropped silently. The owner stays usable while the library waits,
// and StopAcquisition (its Escape or close box) ends the wait whatever the source does.
//
// The source chosen with SelectSource is remembered by its product name for the later batches
// of this run, not persisted: the next run starts with the manager's default source.
class TwainScannerLibrary : public ImageHoldingLibrary {
public:
    explicit TwainScannerLibrary(TransferPrompt prompt = nullptr);
    ~TwainScannerLibrary() override;
    TwainScannerLibrary(const TwainScannerLibrary&) = delete;
    TwainScannerLibrary& operator=(const TwainScannerLibrary&) = delete;

    int SelectSource(OwnerWindow owner) override;
    int OpenSource() override;
    int SetMultiTransfer(int enable) override;
    ImageHandle AcquireImage(OwnerWindow owner) override;
    int SourceState() override;
    int FreeImage(ImageHandle image) override;
    int CloseSource() override;
    void StopAcquisition() override;

private:
    enum class SourceEvent { TransferReady, CloseRequest, Quit, Stop, None };

    bool OpenManager();
    void CloseManager();
    bool EnableSource(void* owner);
    void DisableSource();
    SourceEvent WaitForEvent();
    SourceEvent DrainQueuedEvents();
    SourceEvent PassToSource(void* message);
    ImageHandle Transfer();
    void EndTransfer();
    void DropPendingTransfers();
    bool FeederInUse();
    void Report(TransferProblem::Kind kind, const std::string& reason);
    double CurrentResolution(std::uint16_t capability);
    // A capability's current value, where the source gives it as one number.
    std::optional<double> CurrentNumber(std::uint16_t capability);
    void* ParentWindow();

    std::unique_ptr<detail::SourceManager> manager_;
    // The product name of the source SelectSource chose; empty for the manager's default.
    std::string chosenSource_;
    void* owner_ = nullptr;        // the last owner window given, the manager's parent
    void* hiddenParent_ = nullptr; // the manager's parent when no owner was given yet
    int state_ = kPreSession;
    bool multiTransfer_ = false;
    bool deliveredSinceEnable_ = false;
    // The source ran its window modally (it set ModalUI): that window served one scan, so the
    // source is disabled once that scan's images are in.
    bool modalWindow_ = false;
    // The images of the current scan are all in and no window waits for another: the source is
    // disabled when the last one is freed, so that the batch asks nothing for an image that
    // will not come.
    bool disableAfterImage_ = false;
    // The source's feeder is in use for the current scan (CAP_FEEDERENABLED).
    bool feederInUse_ = false;
    bool stopRequested_ = false;
    TransferPrompt prompt_;
};

} // namespace vellory
