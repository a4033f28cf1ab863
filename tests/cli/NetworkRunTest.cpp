// vellory-scan on a scanner reached through saned on a loopback address, where the connection
// itself can fail: a signal in the middle of one of its messages, the server's connection
// process killed between sheets or in the middle of a page.
#include "tests/cli/ScanProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/SanedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <tiffio.h>
#include <vector>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

// Every byte of every row, or empty when libtiff cannot read the whole file.
std::vector<std::uint8_t> Pixels(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return {};
    }
    std::uint32_t length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tif));
    std::vector<std::uint8_t> pixels(rowBytes * length);
    for (std::uint32_t y = 0; y < length; ++y) {
        if (TIFFReadScanline(tif, pixels.data() + rowBytes * y, y) != 1) {
            pixels.clear();
            break;
        }
    }
    TIFFClose(tif);
    return pixels;
}

std::string Tail(const std::string& text) {
    return text.size() > 800 ? text.substr(text.size() - 800) : text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class NetworkRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Running()) << server_.Log();
        fs::create_directories(out_);
    }

    // The whole feeder of colour sheets, several settings (each a round trip, some reloading
    // every option) before the first one.
    std::vector<std::string> Feeder(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"-d",
                                              server_.Device(),
                                              "-o",
                                              out_,
                                              "-t",
                                              "page%03d.tif",
                                              "-y",
                                              "--index-file",
                                              index_,
                                              "--set",
                                              "source=Automatic Document Feeder",
                                              "--set",
                                              "mode=Color",
                                              "--set",
                                              "test-picture=Color pattern",
                                              "--set",
                                              "resolution=75",
                                              "--set",
                                              "br-x=20",
                                              "--set",
                                              "br-y=20",
                                              "--set",
                                              "read-limit=yes",
                                              "--set",
                                              "read-limit-size=4096"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    ScanProcess::Result Run(ScanProcess::Options options) const {
        options.environment = {"SANE_CONFIG_DIR=" + server_.ClientConfig(),
                               "XDG_CONFIG_HOME=" + root_.File("config")};
        return ScanProcess::Run(options);
    }

    // Kills the server's process for our connection, as a crash or a restart of the server
    // would end it.
    ScanProcess::Options CutTheConnectionWhen(const std::string& shown, bool onOutput) const {
        ScanProcess::Options options;
        options.actWhen = shown;
        options.actOnOutput = onOutput;
        options.act = [this](pid_t child) {
            // Stopped meanwhile, so that the cut comes where the run was when it showed this.
            ::kill(child, SIGSTOP);
            const std::vector<pid_t> connections = server_.Connections();
            for (const pid_t connection : connections) {
                ::kill(connection, SIGKILL);
            }
            // Until each has ended and its end of the connection is closed: a server that dies
            // in the middle of a call takes the net backend with it, whatever the caller does.
            for (int i = 0; i < 500 && !server_.Connections().empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::kill(child, SIGCONT);
        };
        return options;
    }

    // The pages in the folder, which must be those listed on standard output and nothing else,
    // each a whole page equal to `page`.
    void ExpectWholePages(const ScanProcess::Result& run, const std::vector<std::uint8_t>& page,
                          const std::string& context) const {
        std::string listed;
        for (const std::string& name : FolderEntries(out_)) {
            listed += out_ + "/" + name + "\n";
            EXPECT_TRUE(Pixels(out_ + "/" + name) == page) << context << ": " << name;
        }
        EXPECT_EQ(run.out, listed) << context;
    }

    SanedServer server_;
    TempDir root_;
    const std::string out_ = root_.File("out");
    const std::string index_ = root_.File("next-index");
};

// A signal arriving while the net backend waits for the server's answer used to tear the
// message: SIGSEGV, "free(): double free", or a false "has no option" from a half-read list.
// Ctrl-C at moments spread over opening the scanner, the settings and the first sheets.
TEST_F(NetworkRun, CtrlCAtAnyMomentEndsTheRunWithWholePages) {
    ScanProcess::Options whole;
    whole.arguments = Feeder();
    const auto started = std::chrono::steady_clock::now();
    const ScanProcess::Result reference = Run(whole);
    // The moments are spread over most of a whole run as long as this one took, however fast
    // the program and the machine are.
    const auto span =
        std::max<long long>(100, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    ASSERT_EQ(FolderEntries(out_).size(), 10u);
    const std::vector<std::uint8_t> page = Pixels(out_ + "/page001.tif");
    ASSERT_FALSE(page.empty());

    constexpr int kRuns = 30;
    int interrupted = 0;
    for (int i = 0; i < kRuns; ++i) {
        fs::remove_all(out_);
        fs::create_directories(out_);
        fs::remove(index_);
        ScanProcess::Options options;
        options.arguments = Feeder();
        options.interruptAfter = std::chrono::milliseconds(span / 10 + span * 7 / 10 * i / kRuns);
        const std::string context =
            "Ctrl-C after " + std::to_string(options.interruptAfter->count()) + " ms";

        const ScanProcess::Result run = Run(options);
        interrupted += run.signal == SIGINT ? 1 : 0;
        if (run.signal == SIGINT && run.err.empty()) {
            // On a loaded machine the signal can come before the program has started to take
            // it: nothing was done, and nothing is left.
            EXPECT_TRUE(FolderEntries(out_).empty()) << context;
            EXPECT_FALSE(fs::exists(index_)) << context;
            continue;
        }

        // Done before the signal came, or ended by it; never a crash or a refusal.
        EXPECT_TRUE(run.signal == SIGINT || run.exitStatus == 0)
            << context << ": status " << run.exitStatus << ", signal " << run.signal << "\n"
            << Tail(run.err);
        EXPECT_EQ(run.err.find("has no option"), std::string::npos) << context << Tail(run.err);
        ExpectWholePages(run, page, context);
        const std::string next = std::to_string(FolderEntries(out_).size() + 1);
        EXPECT_TRUE(EndsWith(run.err, "Next beginning index: " + next + "\n"))
            << context << Tail(run.err);
        EXPECT_EQ(FileText(index_), next + "\n") << context;
    }
    EXPECT_GT(interrupted, kRuns / 2) << "the runs ended before the signals came";
}

struct CutCase {
    const char* name;
    std::vector<std::string> extra;
    const char* when; // standard output (a page written) or error shows this
    bool onOutput;
};

class ConnectionCut : public NetworkRun, public testing::WithParamInterface<CutCase> {};

// The server's end of the connection goes: the run ends with the reason, the pages already
// written stay, the index file is stored, and the program neither crashes nor spins on a
// connection that can no longer deliver.
TEST_P(ConnectionCut, EndsTheRunWithTheReasonAndTheIndexStored) {
    ScanProcess::Options options = CutTheConnectionWhen(GetParam().when, GetParam().onOutput);
    options.arguments = Feeder(GetParam().extra);

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, 1) << "signal " << run.signal << "\n" << Tail(run.err);
    EXPECT_NE(run.err.find("The connection to the scanner was lost."), std::string::npos)
        << Tail(run.err);
    const std::size_t written = FolderEntries(out_).size();
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, 10u);
    std::string listed;
    for (const std::string& name : FolderEntries(out_)) {
        listed += out_ + "/" + name + "\n";
        EXPECT_FALSE(Pixels(out_ + "/" + name).empty()) << name;
    }
    EXPECT_EQ(run.out, listed);
    EXPECT_EQ(FileText(index_), std::to_string(written + 1) + "\n");
    EXPECT_EQ(FolderEntries(root_.Path()), (std::vector<std::string>{"next-index", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ConnectionCut,
    testing::Values(
        // Right after the first page is written: between the sheets, or as the next starts.
        CutCase{"BetweenSheets", {}, "page001.tif\n", true},
        // Sheet 2 comes in 64-byte pieces with 100 ms pauses: the cut lands inside it.
        CutCase{"InThePage",
                {"--set", "read-limit-size=64", "--set", "read-delay=yes", "--set",
                 "read-delay-duration=100000"},
                "Scanning page 2...\n",
                false}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// A flatbed batch waits for the next page while the server's end goes away; the next page
// must not reach for options over a connection that is gone.
TEST_F(NetworkRun, ConnectionCutWhileAFlatbedBatchWaitsEndsAtTheNextPage) {
    ScanProcess::Options options = CutTheConnectionWhen("Ctrl-D to stop ", false);
    options.arguments = {"-d",           server_.Device(), "-o",    out_,
                         "-t",           "page%03d.tif",   "-y",    "--batch-prompt",
                         "--index-file", index_,           "--set", "resolution=75",
                         "--set",        "br-x=20",        "--set", "br-y=20"};
    options.keepInputOpen = true;
    options.inputAfterAct = "\n";

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, 1) << "signal " << run.signal << "\n" << Tail(run.err);
    EXPECT_NE(run.err.find("The connection to the scanner was lost."), std::string::npos)
        << Tail(run.err);
    EXPECT_EQ(run.out, out_ + "/page001.tif\n");
    EXPECT_EQ(FileText(index_), "2\n");
}

} // namespace
} // namespace vellory::test
