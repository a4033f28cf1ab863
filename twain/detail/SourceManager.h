#pragma once

#include "twain/detail/TwainProtocol.h"
#include "twain/detail/TwainStatus.h"

#include <string>

namespace vellory::detail {

// The TWAIN data source manager as this program talks to it: the manager's DLL loaded at run
// time, the program's identity, and the identity of the one source it has open. Each call goes
// through DSM_Entry and comes back as a TwainStatus; the library keeps the protocol's state.
class SourceManager {
public:
    SourceManager();
    ~SourceManager();
    SourceManager(const SourceManager&) = delete;
    SourceManager& operator=(const SourceManager&) = delete;

    // Loads twaindsm.dll (the TWAIN 2 manager), or else twain_32.dll (Windows' own 1.x manager,
    // and the one Wine ships). False when neither is there or exports no DSM_Entry.
    bool Load();
    bool Loaded() const { return entry_ != nullptr; }

    TwainStatus Open(HWND parent);
    TwainStatus Close(HWND parent);
    // The manager's source choice; `productName` goes in as the current choice and comes back as
    // the chosen one.
    TwainStatus UserSelect(std::string& productName);
    // Opens the source of that product name; an empty name opens the manager's default source.
    TwainStatus OpenSource(const std::string& productName);
    TwainStatus CloseSource();
    // A triple for the open source.
    TwainStatus ToSource(TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data);
    // Why the last call failed (TWCC_*); TWCC_SUCCESS after one that did not.
    TW_UINT16 LastCondition() const { return lastCondition_; }

private:
    TwainStatus Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 dataType,
                     TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 ConditionCode(pTW_IDENTITY destination);

    HMODULE module_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    TW_IDENTITY application_{};
    TW_IDENTITY source_{};
    TW_UINT16 lastCondition_ = TWCC_SUCCESS;
};

} // namespace vellory::detail
