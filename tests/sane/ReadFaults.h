#pragma once

namespace vellory::test {

// Faults of real scanners that the test device cannot produce, injected between the library and
// SANE: the test program links with --wrap=sane_read, so the library's reads pass through here.
class ReadFaults {
public:
    enum class Fault {
        None,
        EndEarly,    // the frame ends (EOF) after `bytes`, short of its announced height
        NoDocuments, // SANE_STATUS_NO_DOCS after `bytes`: the feeder ran out mid-sheet
        ExtraBytes,  // `bytes` more than the frame announced before its EOF
    };

    // From the next read on, until Clear: counts the bytes read from now.
    static void Arm(Fault fault, long long bytes);
    static void Clear() { Arm(Fault::None, 0); }
};

} // namespace vellory::test
