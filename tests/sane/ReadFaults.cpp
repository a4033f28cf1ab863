/*
 * Stands between the library and SANE's read call and changes what a read returns according to the
 * armed fault. Arm sets the fault and restarts the counters; each wrapped read consults them,
 * usually calls the real function, and counts what came back. This state is global to the process
 * and guarded by one mutex.
 */
#include "tests/sane/ReadFaults.h"

#include <sane/sane.h>

#include <algorithm>
#include <cstring>
#include <mutex>

// With --wrap, the linker binds this name to SANE's own sane_read.
extern "C" SANE_Status __real_sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                                        SANE_Int* length);

namespace vellory::test {

namespace {

std::mutex mutex;
ReadFaults::Fault fault = ReadFaults::Fault::None;
long long limit = 0;
long long delivered = 0; // since Arm
long long extraLeft = 0;

} // namespace

void ReadFaults::Arm(Fault armed, long long bytes) {
    const std::lock_guard lock(mutex);
    fault = armed;
    limit = bytes;
    delivered = 0;
    extraLeft = armed == Fault::ExtraBytes ? bytes : 0;
}

} // namespace vellory::test

using vellory::test::ReadFaults;

extern "C" SANE_Status __wrap_sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength,
                                        SANE_Int* length) {
    namespace t = vellory::test;
    ReadFaults::Fault armed;
    {
        // Held only for this block, so a real read that blocks does not keep Arm waiting.
        const std::lock_guard lock(t::mutex);
        armed = t::fault;
        if ((armed == ReadFaults::Fault::EndEarly || armed == ReadFaults::Fault::NoDocuments) &&
            t::delivered >= t::limit) {
            *length = 0;
            return armed == ReadFaults::Fault::EndEarly ? SANE_STATUS_EOF : SANE_STATUS_NO_DOCS;
        }
        // Cuts the request to end exactly at the limit: with 900 of 1000 bytes delivered, at most
        // 100 are asked for.
        if (armed == ReadFaults::Fault::EndEarly || armed == ReadFaults::Fault::NoDocuments) {
            maxLength =
                static_cast<SANE_Int>(std::min<long long>(maxLength, t::limit - t::delivered));
        }
    }
    SANE_Status status = __real_sane_read(handle, data, maxLength, length);
    const std::lock_guard lock(t::mutex);
    if (status == SANE_STATUS_GOOD) {
        t::delivered += *length;
    } else if (status == SANE_STATUS_EOF && armed == ReadFaults::Fault::ExtraBytes &&
               t::extraLeft > 0) {
        // Rows of another scan after the frame's end, as a cancelled one can leave behind.
        const SANE_Int extra = static_cast<SANE_Int>(std::min<long long>(maxLength, t::extraLeft));
        std::memset(data, 0x5A, static_cast<std::size_t>(extra));
        // With 5000 extra bytes and a 4096-byte buffer, one EOF becomes 4096 bytes, the next 904,
        // and the one after passes through.
        t::extraLeft -= extra;
        *length = extra;
        status = SANE_STATUS_GOOD;
    }
    return status;
}
