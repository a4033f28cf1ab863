/*
 * Finds DSM_Entry in the first manager DLL that exports it and sends each operation through that
 * pointer as a group, data type and message. Load has to succeed first, then Open, OpenSource, the
 * ToSource triples, CloseSource and Close follow in that order, which the code leaves to its
 * caller. OpenSource fills the identity that ToSource and CloseSource address later. Call is the
 * common path: it reduces the return code, fetches the condition of a failure and traces the
 * outcome.
 */
#include "twain/detail/SourceManager.h"

#include "trace/Trace.h"

#include <cstring>

namespace vellory::detail {

namespace {

// Cuts the text to the field less its terminator: a TW_STR32 holds 34 bytes, so a 40-byte name
// keeps its first 33. The zero fill supplies the terminator, which strncpy omits when it cuts.
void CopyName(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

// Bounded by the field's size, so a name that fills it without a terminator is not read past its
// end.
std::string Name(const TW_STR32& field) {
    return std::string(field, strnlen(field, sizeof field));
}

const char* StatusName(TwainStatus status) {
    switch (status) {
    case TwainStatus::Done:
        return "done";
    case TwainStatus::Cancelled:
        return "cancelled";
    case TwainStatus::SourceEvent:
        return "source event";
    case TwainStatus::NotSourceEvent:
        return "not a source event";
    case TwainStatus::Failed:
        break;
    }
    return "failed";
}

} // namespace

SourceManager::SourceManager() {
    application_.Version.MajorNum = 1;
    application_.Version.Language = TWLG_ENGLISH;
    application_.Version.Country = TWCY_USA;
    std::strcpy(application_.Version.Info, "1.0");
    application_.ProtocolMajor = TWON_PROTOCOLMAJOR;
    application_.ProtocolMinor = TWON_PROTOCOLMINOR;
    // No DF_APP2: images come as GlobalAlloc memory, which the program frees with GlobalFree.
    application_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyName(application_.Manufacturer, "Ostrelle");
    CopyName(application_.ProductFamily, "Vellory");
    CopyName(application_.ProductName, "Vellory");
}

// Only unloads the DLL and sends no close message, so CloseSource and Close have to come before
// destruction.
SourceManager::~SourceManager() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

bool SourceManager::Load() {
    // A repeated Load keeps the DLL it has, so the single FreeLibrary in the destructor matches.
    if (entry_ != nullptr) {
        return true;
    }
    for (const wchar_t* name : {L"twaindsm.dll", L"twain_32.dll"}) {
        module_ = LoadLibraryW(name);
        if (module_ == nullptr) {
            continue;
        }
        entry_ = reinterpret_cast<DSMENTRYPROC>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DSM_Entry")));
        if (entry_ != nullptr) {
            if (Trace::On()) {
                Trace::Line("twain: source manager %ls", name);
            }
            return true;
        }
        // Dropped before the next name is tried, so module_ stays set only together with entry_.
        FreeLibrary(module_);
        module_ = nullptr;
    }
    if (Trace::On()) {
        Trace::Line("twain: no source manager (twaindsm.dll, twain_32.dll)");
    }
    return false;
}

TwainStatus SourceManager::Open(HWND parent) {
    // The protocol takes the address of the window handle, not the handle itself.
    return Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
}

TwainStatus SourceManager::Close(HWND parent) {
    return Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
}

TwainStatus SourceManager::UserSelect(std::string& productName) {
    TW_IDENTITY chosen{};
    CopyName(chosen.ProductName, productName);
    const TwainStatus status = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen);
    // On a cancel or a failure the caller's current choice stays as it was.
    if (status == TwainStatus::Done) {
        productName = Name(chosen.ProductName);
    }
    return status;
}

TwainStatus SourceManager::OpenSource(const std::string& productName) {
    // Cleared first so that nothing of an earlier source's identity reaches the manager with the
    // new name.
    source_ = TW_IDENTITY{};
    CopyName(source_.ProductName, productName);
    return Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_);
}

TwainStatus SourceManager::CloseSource() {
    return Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
}

TwainStatus SourceManager::ToSource(TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message,
                                    TW_MEMREF data) {
    return Call(&source_, group, dataType, message, data);
}

TwainStatus SourceManager::Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 dataType,
                                TW_UINT16 message, TW_MEMREF data) {
    if (entry_ == nullptr) {
        return TwainStatus::Failed;
    }
    const TwainStatus status =
        ToTwainStatus(entry_(&application_, destination, group, dataType, message, data));
    // Events are passed for every message while a source is enabled: only the source's own are
    // worth a line.
    const bool event = dataType == DAT_EVENT && status == TwainStatus::NotSourceEvent;
    // Asked at once: the next triple would replace it.
    lastCondition_ = status == TwainStatus::Failed ? ConditionCode(destination) : TWCC_SUCCESS;
    if (Trace::On() && !event) {
        std::string line = StatusName(status);
        // For example, OpenSource with no source found traces "twain: manager 1/0x0003/0x0401:
        // failed (no data source)".
        if (status == TwainStatus::Failed) {
            line += " (" + ConditionText(lastCondition_) + ")";
        }
        Trace::Line("twain: %s %lu/0x%04x/0x%04x: %s", destination ? "source" : "manager",
                    static_cast<unsigned long>(group), dataType, message, line.c_str());
    }
    return status;
}

// Calls entry_ directly: through Call, a status query that failed would ask for its own condition
// and recurse. The destination is that of the failed triple, null meaning the manager, since each
// keeps its own condition.
TW_UINT16 SourceManager::ConditionCode(pTW_IDENTITY destination) {
    TW_STATUS status{};
    entry_(&application_, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

} // namespace vellory::detail
