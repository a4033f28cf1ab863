/*
 * Reduces the protocol's 16-bit codes to the library's own terms: return codes become the status
 * that callers branch on, condition codes become text for the trace. Both are plain lookups
 * without state, and each has a default for codes it does not list.
 */
#include "twain/detail/TwainStatus.h"

#include "twain/detail/TwainProtocol.h"

namespace vellory::detail {

TwainStatus ToTwainStatus(std::uint16_t returnCode) {
    switch (returnCode) {
    case TWRC_SUCCESS:
    case TWRC_XFERDONE:
    // A finished transfer is reported by its own code, not by TWRC_SUCCESS, and must count as Done
    // too.
    case TWRC_CHECKSTATUS:
        return TwainStatus::Done;
    case TWRC_CANCEL:
        return TwainStatus::Cancelled;
    case TWRC_DSEVENT:
        return TwainStatus::SourceEvent;
    case TWRC_NOTDSEVENT:
        return TwainStatus::NotSourceEvent;
    // An unlisted code counts as a failure, so it is never mistaken for success.
    default:
        return TwainStatus::Failed;
    }
}

std::string ConditionText(std::uint16_t conditionCode) {
    switch (conditionCode) {
    case TWCC_SUCCESS:
        return "no condition";
    case TWCC_LOWMEMORY:
        return "low memory";
    case TWCC_NODS:
        return "no data source";
    case TWCC_MAXCONNECTIONS:
        return "source connected to the most applications it can serve";
    case TWCC_OPERATIONERROR:
        return "operation error";
    // Both codes share one text, so the trace does not tell them apart.
    case TWCC_BADCAP:
    case TWCC_CAPUNSUPPORTED:
        return "capability not supported";
    case TWCC_CAPBADOPERATION:
        return "operation not supported by the capability";
    case TWCC_BADPROTOCOL:
        return "unrecognised operation";
    case TWCC_BADVALUE:
        return "value out of range";
    case TWCC_SEQERROR:
        return "sequence error";
    case TWCC_BADDEST:
        return "unknown destination";
    case TWCC_PAPERJAM:
        return "feeder jammed";
    case TWCC_PAPERDOUBLEFEED:
        return "double feed";
    case TWCC_CHECKDEVICEONLINE:
        return "device offline";
    // The number is kept for lookup: an unlisted 99 reads "condition 99".
    default:
        return "condition " + std::to_string(conditionCode);
    }
}

} // namespace vellory::detail
