#pragma once

#include <sane/sane.h>

#include <string>

namespace vellory {

// SANE's status codes reduced, where they enter the library, to what the library acts on.
enum class DeviceStatus {
    Good,
    EndOfFrame,  // SANE_STATUS_EOF
    Cancelled,   // SANE_STATUS_CANCELLED
    NoDocuments, // SANE_STATUS_NO_DOCS: a feeder is empty
    Failed       // everything else: jammed, cover open, I/O error, busy, no memory, ...
};

DeviceStatus ToDeviceStatus(SANE_Status status);
// SANE's own text for the status, e.g. "Document feeder jammed".
std::string StatusText(SANE_Status status);
// Why nothing can be scanned when sane_init answered `status`.
std::string StartFailure(SANE_Status status);
// Whether `status` is one of SANE's codes at all.
bool IsSaneStatus(SANE_Status status);

} // namespace vellory
