#include "twain/TwainScannerLibrary.h"

#include "files/Win32Edge.h"
#include "trace/Trace.h"
#include "twain/detail/DibImage.h"
#include "twain/detail/SourceManager.h"
#include "twain/detail/TwainProtocol.h"

#include <cstring>
#include <optional>
#include <utility>

namespace vellory {

using detail::TwainStatus;

namespace {

// The protocol's states below those ScannerLibrary names.
constexpr int kManagerLoaded = 2;
constexpr int kTransferring = 7;

// TW_PENDINGXFERS' count for "unknown number": the source goes on until told otherwise. Wine's
// SANE source reports it after every page of a flatbed.
constexpr TW_UINT16 kUnknownPending = 0xffff;

// A one-value container's number: TW_FIX32 as the standard has resolutions, an integer type some
// sources use instead, or a TW_BOOL as 0 or 1.
double OneValueNumber(const TW_ONEVALUE& value) {
    switch (value.ItemType) {
    case TWTY_FIX32: {
        TW_FIX32 fixed;
        std::memcpy(&fixed, &value.Item, sizeof fixed);
        return fixed.Whole + fixed.Frac / 65536.0;
    }
    case TWTY_INT16:
        return static_cast<TW_INT16>(value.Item);
    case TWTY_UINT16:
    case TWTY_BOOL:
        return static_cast<TW_UINT16>(value.Item);
    case TWTY_INT32:
        return static_cast<TW_INT32>(value.Item);
    case TWTY_UINT32:
        return static_cast<TW_UINT32>(value.Item);
    default:
        return 0.0;
    }
}

HWND Hwnd(void* window) {
    return static_cast<HWND>(window);
}

int ShowInMessageBox(OwnerWindow owner, const TransferProblem& problem) {
    return MessageBoxW(Hwnd(owner), Widen(problem.text).c_str(), Widen(problem.caption).c_str(),
                       problem.style);
}

} // namespace

TwainScannerLibrary::TwainScannerLibrary(TransferPrompt prompt)
    : manager_(std::make_unique<detail::SourceManager>()),
      prompt_(prompt ? std::move(prompt) : TransferPrompt(ShowInMessageBox)) {}

TwainScannerLibrary::~TwainScannerLibrary() {
    CloseSource();
    images_.Clear();
    if (hiddenParent_ != nullptr) {
        DestroyWindow(Hwnd(hiddenParent_));
    }
}

int TwainScannerLibrary::SelectSource(OwnerWindow owner) {
    if (owner != nullptr) {
        owner_ = owner;
    }
    // The manager offers the choice only before a source is opened.
    if (state_ > kSourceManagerOpen) {
        return 0;
    }
    const bool openedHere = state_ < kSourceManagerOpen;
    if (openedHere && !OpenManager()) {
        return 0;
    }
    std::string chosen = chosenSource_;
    const bool picked = manager_->UserSelect(chosen) == TwainStatus::Done;
    if (picked) {
        chosenSource_ = chosen;
    }
    if (openedHere) {
        CloseManager();
    }
    return picked ? 1 : 0;
}

int TwainScannerLibrary::OpenSource() {
    if (state_ >= kSourceOpen) {
        return 1;
    }
    if (state_ < kSourceManagerOpen && !OpenManager()) {
        return 0;
    }
    if (manager_->OpenSource(chosenSource_) != TwainStatus::Done) {
        CloseManager();
        return 0;
    }
    state_ = kSourceOpen;
    deliveredSinceEnable_ = false;
    // Native transfer is every source's default; set anyway, for a source that kept another
    // mechanism from an earlier session. A source that refuses still transfers natively.
    TW_CAPABILITY capability{ICAP_XFERMECH, TWON_ONEVALUE, GlobalAlloc(GHND, sizeof(TW_ONEVALUE))};
    if (capability.hContainer != nullptr) {
        auto* value = static_cast<pTW_ONEVALUE>(GlobalLock(capability.hContainer));
        value->ItemType = TWTY_UINT16;
        value->Item = TWSX_NATIVE;
        GlobalUnlock(capability.hContainer);
        manager_->ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
        GlobalFree(capability.hContainer);
    }
    return 1;
}

int TwainScannerLibrary::SetMultiTransfer(int enable) {
    multiTransfer_ = enable != 0;
    return 1;
}

ImageHandle TwainScannerLibrary::AcquireImage(OwnerWindow owner) {
    if (owner != nullptr) {
        owner_ = owner;
    }
    if (state_ < kSourceOpen && !OpenSource()) {
        return 0;
    }
    // Without multi-transfer the source's window serves one acquisition: once it has delivered
    // and has nothing pending, the next call closes that window instead of waiting in it.
    if (state_ == kSourceEnabled && !multiTransfer_ && deliveredSinceEnable_) {
        // A scan the user started meanwhile is dropped before the window is closed.
        if (DrainQueuedEvents() == SourceEvent::TransferReady) {
            state_ = kTransferReady;
        }
        DropPendingTransfers();
        DisableSource();
        return 0;
    }
    if (state_ == kSourceOpen && !EnableSource(owner_)) {
        return 0;
    }

    for (;;) {
        SourceEvent event = SourceEvent::None;
        if (stopRequested_) {
            event = SourceEvent::Stop;
        } else if (state_ == kTransferReady) {
            // With transfers pending the source is not waited for; a close request or a stop
            // the user made meanwhile is still seen before the next page is fetched.
            event = DrainQueuedEvents();
            if (event == SourceEvent::None || event == SourceEvent::TransferReady) {
                if (const ImageHandle image = Transfer(); image != 0) {
                    deliveredSinceEnable_ = true;
                    return image;
                }
                continue;
            }
        } else {
            event = WaitForEvent();
        }
        switch (event) {
        case SourceEvent::TransferReady:
            state_ = kTransferReady;
            // Asked as the scan begins: Wine's SANE source starts the next page when a transfer
            // ends, and then answers no capability.
            feederInUse_ = FeederInUse();
            break;
        case SourceEvent::CloseRequest:
        case SourceEvent::Quit:
        case SourceEvent::Stop:
            stopRequested_ = false;
            DropPendingTransfers();
            DisableSource();
            return 0;
        case SourceEvent::None:
            break;
        }
    }
}

int TwainScannerLibrary::SourceState() {
    return state_;
}

int TwainScannerLibrary::FreeImage(ImageHandle image) {
    if (!images_.FreeImage(image)) {
        return 0;
    }
    if (disableAfterImage_ && images_.Empty() && state_ == kSourceEnabled) {
        DisableSource();
    }
    return 1;
}

void TwainScannerLibrary::StopAcquisition() {
    if (state_ >= kSourceEnabled) {
        stopRequested_ = true;
    }
}

int TwainScannerLibrary::CloseSource() {
    stopRequested_ = false;
    // Down from wherever the protocol stands, one state at a time.
    if (state_ == kTransferring) {
        EndTransfer();
    }
    DropPendingTransfers();
    if (state_ == kSourceEnabled) {
        DisableSource();
    }
    if (state_ == kSourceOpen) {
        manager_->CloseSource();
        state_ = kSourceManagerOpen;
    }
    if (state_ == kSourceManagerOpen) {
        CloseManager();
    }
    return 1;
}

bool TwainScannerLibrary::OpenManager() {
    if (!manager_->Load()) {
        return false;
    }
    state_ = kManagerLoaded;
    if (manager_->Open(Hwnd(ParentWindow())) != TwainStatus::Done) {
        return false;
    }
    state_ = kSourceManagerOpen;
    return true;
}

void TwainScannerLibrary::CloseManager() {
    if (state_ == kSourceManagerOpen) {
        manager_->Close(Hwnd(ParentWindow()));
        state_ = kManagerLoaded;
    }
}

bool TwainScannerLibrary::EnableSource(void* owner) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = TRUE;
    ui.ModalUI = FALSE;
    ui.hParent = owner != nullptr ? owner : ParentWindow();
    if (manager_->ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TwainStatus::Done) {
        return false;
    }
    state_ = kSourceEnabled;
    deliveredSinceEnable_ = false;
    disableAfterImage_ = false;
    // Wine's SANE source runs its settings window modally inside MSG_ENABLEDS and says so here.
    modalWindow_ = ui.ModalUI != FALSE;
    if (Trace::On() && modalWindow_) {
        Trace::Line("twain: the source's window is modal");
    }
    return true;
}

void TwainScannerLibrary::DisableSource() {
    TW_USERINTERFACE ui{};
    ui.hParent = owner_ != nullptr ? owner_ : ParentWindow();
    manager_->ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    // A source that refuses to be disabled is treated as disabled: the batch is over either way,
    // and closing it is what follows.
    state_ = kSourceOpen;
    disableAfterImage_ = false;
}

TwainScannerLibrary::SourceEvent TwainScannerLibrary::WaitForEvent() {
    for (;;) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the program's own loop: put it back for that loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return SourceEvent::Quit;
        }
        if (got == -1) {
            return SourceEvent::Quit;
        }
        if (const SourceEvent event = PassToSource(&message); event != SourceEvent::None) {
            return event;
        }
    }
}

TwainScannerLibrary::SourceEvent TwainScannerLibrary::DrainQueuedEvents() {
    // A close request wins over a transfer announced before it.
    SourceEvent seen = SourceEvent::None;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return SourceEvent::Quit;
        }
        const SourceEvent event = PassToSource(&message);
        if (event == SourceEvent::CloseRequest || event == SourceEvent::Stop) {
            return event;
        }
        if (event == SourceEvent::TransferReady) {
            seen = event;
        }
    }
    return seen;
}

TwainScannerLibrary::SourceEvent TwainScannerLibrary::PassToSource(void* message) {
    auto* windowsMessage = static_cast<MSG*>(message);
    TW_EVENT event{};
    event.pEvent = windowsMessage;
    event.TWMessage = MSG_NULL;
    const TwainStatus status = manager_->ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (status != TwainStatus::SourceEvent) {
        // The owner is the program's dialog: its keys (Tab, Enter, Escape) work while the
        // library waits, and its Escape or close box may ask for the stop seen here.
        const HWND owner = Hwnd(owner_);
        if (owner == nullptr || !IsWindow(owner) || !IsDialogMessageW(owner, windowsMessage)) {
            TranslateMessage(windowsMessage);
            DispatchMessageW(windowsMessage);
        }
        return stopRequested_ ? SourceEvent::Stop : SourceEvent::None;
    }
    switch (event.TWMessage) {
    case MSG_XFERREADY:
        return SourceEvent::TransferReady;
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
        return SourceEvent::CloseRequest;
    default:
        return SourceEvent::None;
    }
}

ImageHandle TwainScannerLibrary::Transfer() {
    // TWAIN 1.x declares the handle as a TW_UINT32; a 64-bit source writes a whole HANDLE. Zeroed
    // and pointer-sized, it reads right either way.
    HANDLE dibHandle = nullptr;
    const TwainStatus status =
        manager_->ToSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dibHandle);
    if (status == TwainStatus::Failed) {
        const TW_UINT16 condition = manager_->LastCondition();
        const std::string reason = condition != TWCC_SUCCESS ? detail::ConditionText(condition)
                                                             : "the source gave no reason";
        // The source stays in state 6 after a failure; ending the transfer there discards the
        // image that failed and tells what follows it.
        EndTransfer();
        Report(TransferProblem::Kind::TransferFailed, reason);
        return 0;
    }
    state_ = kTransferring;
    if (status == TwainStatus::Cancelled || dibHandle == nullptr) {
        // The user cancelled in the source's window: the rest of that scan goes with it.
        if (dibHandle != nullptr) {
            GlobalFree(dibHandle);
        }
        EndTransfer();
        DropPendingTransfers();
        return 0;
    }

    Result<std::unique_ptr<detail::DibImage>> adopted = detail::DibImage::Adopt(dibHandle);
    if (detail::DibImage* dib = adopted ? adopted->get() : nullptr;
        dib && (dib->XResolution() == 0 || dib->YResolution() == 0)) {
        // A DIB without pixels per metre: the source's current resolution, asked while the
        // transfer is still open (state 7).
        dib->SetResolution(
            dib->XResolution() != 0 ? dib->XResolution() : CurrentResolution(ICAP_XRESOLUTION),
            dib->YResolution() != 0 ? dib->YResolution() : CurrentResolution(ICAP_YRESOLUTION));
    }
    EndTransfer();
    if (!adopted) {
        Report(TransferProblem::Kind::UnreadableImage, adopted.Error());
        return 0;
    }
    return images_.Hold(std::move(*adopted));
}

void TwainScannerLibrary::EndTransfer() {
    TW_PENDINGXFERS pending{};
    if (manager_->ToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) !=
        TwainStatus::Done) {
        // The source did not say what is left: ask it to drop all of it.
        state_ = kTransferReady;
        DropPendingTransfers();
    } else if (pending.Count == 0) {
        state_ = kSourceEnabled;
    } else {
        state_ = kTransferReady;
        // "Unknown" means more follow, as from a feeder that cannot count its sheets. A source
        // that says it of every flatbed page (Wine's SANE source does) would scan on until the
        // disk is full: without a feeder in use, the scan is over.
        if (pending.Count == kUnknownPending && !feederInUse_) {
            if (Trace::On()) {
                Trace::Line("twain: an unknown count with no feeder in use ends the scan");
            }
            DropPendingTransfers();
        }
    }
    if (state_ == kSourceEnabled && modalWindow_) {
        disableAfterImage_ = true;
    }
}

void TwainScannerLibrary::DropPendingTransfers() {
    if (state_ != kTransferReady) {
        return;
    }
    TW_PENDINGXFERS pending{};
    manager_->ToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    state_ = kSourceEnabled;
    if (modalWindow_) {
        disableAfterImage_ = true;
    }
}

bool TwainScannerLibrary::FeederInUse() {
    const std::optional<double> enabled = CurrentNumber(CAP_FEEDERENABLED);
    return enabled && *enabled != 0;
}

void TwainScannerLibrary::Report(TransferProblem::Kind kind, const std::string& reason) {
    if (Trace::On()) {
        Trace::Line("twain: no image from the transfer: %s", reason.c_str());
    }
    const bool morePending = state_ == kTransferReady;
    const int answer = prompt_(owner_, TransferProblem::Make(kind, reason, morePending));
    // Nothing pending and no window of the source's own to scan again from (a modal one is
    // gone, a single-transfer one has served): the acquisition is over, and no image comes.
    if (morePending ? answer != IDYES : modalWindow_ || !multiTransfer_) {
        stopRequested_ = true;
    }
}

double TwainScannerLibrary::CurrentResolution(std::uint16_t capabilityId) {
    const std::optional<double> resolution = CurrentNumber(capabilityId);
    // Wine's SANE source answers -1 for a resolution it does not know: that is no resolution.
    return resolution && *resolution > 0 ? *resolution : 0.0;
}

std::optional<double> TwainScannerLibrary::CurrentNumber(std::uint16_t capabilityId) {
    TW_CAPABILITY capability{capabilityId, TWON_DONTCARE16, nullptr};
    if (manager_->ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability) !=
            TwainStatus::Done ||
        capability.hContainer == nullptr) {
        return std::nullopt;
    }
    std::optional<double> number;
    if (const auto* value = static_cast<const TW_ONEVALUE*>(GlobalLock(capability.hContainer));
        value != nullptr) {
        if (capability.ConType == TWON_ONEVALUE) {
            number = OneValueNumber(*value);
        }
        GlobalUnlock(capability.hContainer);
    }
    GlobalFree(capability.hContainer);
    return number;
}

void* TwainScannerLibrary::ParentWindow() {
    if (owner_ != nullptr && IsWindow(Hwnd(owner_))) {
        return owner_;
    }
    // The manager wants a window from the start (OpenSource has none to give); a hidden one of
    // the library's own stands in until an owner comes.
    if (hiddenParent_ == nullptr) {
        hiddenParent_ = CreateWindowExW(0, L"STATIC", L"Vellory TWAIN", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    return hiddenParent_;
}

} // namespace vellory
