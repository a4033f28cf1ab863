#include "sane/detail/DeviceStatus.h"

namespace vellory {

DeviceStatus ToDeviceStatus(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return DeviceStatus::Good;
    case SANE_STATUS_EOF:
        return DeviceStatus::EndOfFrame;
    case SANE_STATUS_CANCELLED:
        return DeviceStatus::Cancelled;
    case SANE_STATUS_NO_DOCS:
        return DeviceStatus::NoDocuments;
    default:
        return DeviceStatus::Failed;
    }
}

bool IsSaneStatus(SANE_Status status) {
    return status >= SANE_STATUS_GOOD && status <= SANE_STATUS_ACCESS_DENIED;
}

std::string StatusText(SANE_Status status) {
    if (!IsSaneStatus(status)) {
        // What the net backend answers from a reply it never received once saned has gone
        // (sane_get_parameters after the server died): whatever was in its memory.
        return "The scanner gave no valid answer";
    }
    const char* text = sane_strstatus(status);
    return text ? text : "Unknown error";
}

std::string StartFailure(SANE_Status status) {
    return "The scanner interface SANE could not start: " + StatusText(status) + ".";
}

} // namespace vellory
