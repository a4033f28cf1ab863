// Every test here talks to SANE's frontend-tester device. SANE reads its configuration once, at
// sane_init, so the environment is set before any test runs (a test through saned names its own
// configuration before its library starts SANE): discovery sees only the test
// backend (never the machine's backends and network scanners), and the backend gets its usual
// settings from a copy of its configuration file. The chosen source is saved into a temporary
// XDG_CONFIG_HOME.
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char** argv) {
    // The test backend leaks the buffer of a reader thread that sane_cancel stops (libsane's
    // own leak). sane_exit unloads the backend before the leak check runs, which would leave
    // the leak without a module name for tests/lsan.supp to match: keep the backend mapped.
    dlopen(VELLORY_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    // Likewise the net backend, for the tests through saned: its own small leaks then carry its
    // name.
    dlopen(VELLORY_SANE_BACKEND_DIR "/libsane-net.so.1", RTLD_NOW | RTLD_NODELETE);
    vellory::test::TempDir saneConfig;
    vellory::test::TempDir userConfig;
    vellory::test::SaneConfig::Write(saneConfig.Path());
    setenv("SANE_CONFIG_DIR", saneConfig.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", userConfig.Path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
