#pragma once

#include "tests/twain/ScriptedSource/SourceScript.h"
#include "twain/detail/TwainProtocol.h"

#include <cstddef>
#include <string>

namespace vellory::test {

// The TWAIN data source the tests install as sane.ds: it follows its SourceScript and writes
// every triple it receives, with the state it was in, to the file VELLORY_TWAIN_LOG names, e.g.
// "CONTROL/USERINTERFACE/ENABLEDS 4"; what it tells the application appears as "-> XFERREADY".
// A triple in a state the protocol does not allow fails with a sequence error.
class ScriptedSource {
public:
    TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message,
                    TW_MEMREF data);

private:
    TW_UINT16 Open(pTW_IDENTITY origin, pTW_IDENTITY identity);
    TW_UINT16 Capability(TW_UINT16 message, pTW_CAPABILITY capability);
    TW_UINT16 NativeTransfer(TW_MEMREF data);
    TW_UINT16 EndTransfer(pTW_PENDINGXFERS pending);
    TW_UINT16 Reset(pTW_PENDINGXFERS pending);
    // In state 5: what the next item makes the source say.
    void Advance();
    void Notify(TW_UINT16 message);
    int PagesUntilBreak(std::size_t from) const;
    bool AtPage() const;
    bool Waiting() const;
    TW_UINT16 Fail(TW_UINT16 condition);
    void Log(const std::string& line) const;

    SourceScript script_;
    std::size_t position_ = 0; // the next item; in states 6 and 7, the page being transferred
    int state_ = 3;
    bool closeRequested_ = false;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    TW_IDENTITY application_{};
    TW_IDENTITY self_{};
    std::string logPath_;
};

} // namespace vellory::test
