// vellory-scan on a SANE installation with a fault of its own, which the test backend never
// shows: a preloaded library (tests/support/SaneFaults.cpp) makes sane_init fail, or describes
// an inactive text option with no room, as some backends do.
#include "tests/cli/ScanProcess.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotStart =
    "vellory-scan: The scanner interface SANE could not start: Error during device I/O.";

class SaneFaults : public testing::Test {
protected:
    SaneFaults() {
        SaneConfig::Write(saneConfig_);
        fs::create_directories(out_);
    }

    ScanProcess::Result Run(std::vector<std::string> arguments, const std::string& fault) const {
        ScanProcess::Options options;
        options.arguments = std::move(arguments);
        options.environment = {
            "SANE_CONFIG_DIR=" + saneConfig_, "XDG_CONFIG_HOME=" + root_.File("config"),
            "LD_PRELOAD=" VELLORY_DEFERRED_CANCEL_LIBRARY ":" VELLORY_SANE_FAULTS_LIBRARY,
            fault + "=1"};
        return ScanProcess::Run(options);
    }

    TempDir root_;
    const std::string saneConfig_ = root_.File("sane");
    const std::string out_ = root_.File("out");
};

// Not an empty list, nor a scanner that "could not be opened": every command says that SANE
// itself did not start, and exits 1 with nothing written.
TEST_F(SaneFaults, SaneThatCannotStartIsNamedByEveryCommand) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"list devices", {"-L"}},
        {"list options", {"-A", "-d", "test:0"}},
        {"scan", {"-d", "test:0", "-o", out_, "-t", "page%03d.tif", "--yes"}},
    };
    for (const auto& [what, arguments] : commands) {
        const ScanProcess::Result run = Run(arguments, "VELLORY_SANE_INIT_FAILS");

        EXPECT_EQ(run.exitStatus, 1) << what << ": " << run.err;
        EXPECT_EQ(run.err.rfind(kCannotStart, 0), 0u) << what << ": " << run.err;
        EXPECT_EQ(run.out, "") << what;
    }
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(SaneFaults, AnInactiveTextOptionWithoutRoomIsListedAsInactive) {
    const ScanProcess::Result run =
        Run({"-A", "-d", "test:0"}, "VELLORY_SANE_INACTIVE_TEXT_SIZE_0");

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The test device's "string" is inactive until its test options are switched on.
    const std::size_t block = run.out.find("\nstring\n");
    ASSERT_NE(block, std::string::npos) << run.out;
    const std::string text = run.out.substr(block, run.out.find("\n\n", block + 1) - block);
    EXPECT_NE(text.find("  accepts: any text, of a length the scanner gives when the option is "
                        "active\n  value: none (inactive)\n  state: inactive, settable"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("up to 0"), std::string::npos) << text;
}

} // namespace
} // namespace vellory::test
