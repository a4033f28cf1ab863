// SANE that does not start. This program puts its own sane_init (failing), sane_open,
// sane_get_devices, sane_close and sane_exit in place of libsane's, so that it can see which of
// them the library still calls; SANE's state is per process, hence a program of its own.
#include "sane/SaneScannerLibrary.h"
#include "tests/sane/ScriptedScannerWindows.h"

#include <gtest/gtest.h>
#include <sane/sane.h>

namespace {

struct Calls {
    int init = 0;
    int open = 0;
    int close = 0;
    int discover = 0;
    int exit = 0;
};

Calls calls;
int fakeDevice;

} // namespace

extern "C" {

SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
    ++calls.init;
    if (version) {
        *version = 0;
    }
    return SANE_STATUS_IO_ERROR;
}

SANE_Status sane_open(SANE_String_Const, SANE_Handle* handle) {
    ++calls.open;
    *handle = &fakeDevice;
    return SANE_STATUS_GOOD;
}

void sane_close(SANE_Handle) {
    ++calls.close;
}

SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
    ++calls.discover;
    static const SANE_Device* none[] = {nullptr};
    *list = none;
    return SANE_STATUS_GOOD;
}

void sane_exit() {
    ++calls.exit;
}

} // extern "C"

namespace vellory::test {
namespace {

constexpr const char* kReason = "The scanner interface SANE could not start: Error during device "
                                "I/O.";

TEST(SaneStartFailure, NoSourceOpensAndTheAcquisitionSaysWhy) {
    ScriptedScannerWindows windows;
    SaneScannerLibrary library(windows);
    library.UseDevice(SaneScannerLibrary::kTestDeviceName);
    ASSERT_EQ(library.OpenSource(), 0);
    EXPECT_EQ(library.SourceError(), kReason);
    EXPECT_EQ(library.AcquireImage(nullptr), 0u);
    EXPECT_EQ(windows.events, std::vector<std::string>{std::string("unavailable: ") + kReason});
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kSourceManagerOpen);

    const Result<std::vector<DeviceInfo>> devices = library.ListDevices();
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.Error(), kReason);
    // Select Source's window is told why it has nothing to offer.
    EXPECT_EQ(library.SelectSource(nullptr), 0);
    EXPECT_EQ(windows.discoveryError, kReason);

    // SANE is neither used nor shut down when it never started, and not started twice.
    EXPECT_EQ(library.OpenSource(), 0);
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.open, 0);
    EXPECT_EQ(calls.discover, 0);
    library.CloseSource();
    EXPECT_EQ(calls.close, calls.open);
}

} // namespace
} // namespace vellory::test
