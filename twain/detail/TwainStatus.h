#pragma once

#include <cstdint>
#include <string>

namespace vellory::detail {

// TWAIN's return codes reduced, where they enter the library, to what the library acts on.
enum class TwainStatus {
    Done,           // TWRC_SUCCESS, TWRC_XFERDONE, TWRC_CHECKSTATUS (done, a value adjusted)
    Cancelled,      // TWRC_CANCEL: the user cancelled (a transfer, the source choice)
    SourceEvent,    // TWRC_DSEVENT: the message was the source's, TW_EVENT says which
    NotSourceEvent, // TWRC_NOTDSEVENT: the message is the application's own
    Failed          // TWRC_FAILURE and anything else; the condition code says why
};

TwainStatus ToTwainStatus(std::uint16_t returnCode);
// A condition code (TWCC_*) for the trace, e.g. "sequence error".
std::string ConditionText(std::uint16_t conditionCode);

} // namespace vellory::detail
