// Every test here talks to SANE's frontend-tester device. SANE reads its configuration once, at
// sane_init, so the environment is set before any test runs: discovery sees only the test
// backend (never the machine's backends and network scanners), and the backend gets its usual
// settings from a copy of its configuration file. The chosen source is saved into a temporary
// XDG_CONFIG_HOME.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The test backend's own defaults, for machines without /etc/sane.d/test.conf.
constexpr const char* kTestConf = R"(number_of_devices 2
mode Gray
depth 8
resolution 50.0
test-picture "Solid black"
)";

void WriteSaneConfig(const std::string& folder) {
    std::ofstream(folder + "/dll.conf") << "test\n";
    std::error_code error;
    std::filesystem::copy_file("/etc/sane.d/test.conf", folder + "/test.conf", error);
    if (error) {
        std::ofstream(folder + "/test.conf") << kTestConf;
    }
}

} // namespace

int main(int argc, char** argv) {
    vellory::test::TempDir saneConfig;
    vellory::test::TempDir userConfig;
    WriteSaneConfig(saneConfig.Path());
    setenv("SANE_CONFIG_DIR", saneConfig.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", userConfig.Path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
