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

std::string StatusText(SANE_Status status) {
    const char* text = sane_strstatus(status);
    return text ? text : "Unknown error";
}

} // namespace vellory
