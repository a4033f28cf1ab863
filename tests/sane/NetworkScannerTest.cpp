// The test device on another machine, as a user reaches it: through SANE's network daemon on a
// loopback address of the test's own. The net backend connects to the host a device name gives
// whether or not its net.conf lists it, so these tests keep the process's SANE configuration
// (which libsane reads once per process, at the first sane_init). The net backend holds the library
// to SANE's option protocol (it refuses every option call after a reload until the descriptors are
// fetched again) and asks for passwords where the server wants them.
#include "sane/ScanArea.h"
#include "tests/sane/TestScanner.h"
#include "tests/support/SanedServer.h"

#include <gtest/gtest.h>

namespace vellory::test {
namespace {

using Scan = ScannerWindows::WaitChoice;

std::vector<ScannedPage> AcquireAll(TestScanner& scanner) {
    std::vector<ScannedPage> pages;
    while (pages.size() < 20) {
        const ImageHandle image = scanner.library.AcquireImage(nullptr);
        if (image == 0) {
            break;
        }
        pages.push_back(scanner.ReadAndFree(image));
    }
    return pages;
}

// Every page of one press of Scan, from the server's test:0, or the local one without a server.
std::vector<ScannedPage> ScanWith(const OptionSettings& settings, const SanedServer* server) {
    TestScanner scanner;
    if (server) {
        scanner.library.UseDevice(server->Device());
    }
    scanner.Open(settings);
    scanner.windows.scanAnswers = {Scan::Scan};
    std::vector<ScannedPage> pages = AcquireAll(scanner);
    if (pages.empty()) {
        ADD_FAILURE() << testing::PrintToString(scanner.windows.events);
    }
    return pages;
}

class NetworkScanner : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Log(); }

    SanedServer server_;
};

TEST_F(NetworkScanner, OptionsThatReloadTheOthersCanBeSetOneAfterAnother) {
    TestScanner scanner;
    scanner.library.UseDevice(server_.Device());
    // The baseline alone sets twenty options, several of which reload the others.
    scanner.Open(
        {{"source", "Automatic Document Feeder"}, {"mode", "Color"}, {"resolution", "150"}});
    EXPECT_EQ(scanner.library.OptionText("source"), "Automatic Document Feeder");
    EXPECT_EQ(scanner.library.OptionText("mode"), "Color");
    EXPECT_EQ(scanner.library.OptionText("resolution"), "150");
    ASSERT_NE(scanner.library.Device(), nullptr);
    EXPECT_GT(scanner.library.Device()->Options().size(), 20u);
}

TEST_F(NetworkScanner, PreviewAndAreaWorkThroughTheServerAndLeaveTheUsersSettings) {
    TestScanner scanner;
    scanner.library.UseDevice(server_.Device());
    scanner.Open({{"mode", "Color"}, {"resolution", "300"}});
    ScannerDevice& device = *scanner.library.Device();
    const std::optional<ScanArea> area = ScanArea::Of(device);
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(area->Set(device, {10, 20, 60, 70}).ok);

    std::unique_ptr<PreviewScan> preview = device.StartPreview();
    ASSERT_NE(preview, nullptr);
    preview->Run([](const ReadProgress&) {});
    EXPECT_EQ(preview->Error(), "");
    const std::optional<DisplayImage> picture = preview->Display(4000, 4000);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->scannedWidth, 590); // the whole 200 mm glass at 75 dpi
    EXPECT_TRUE(picture->colour);
    preview.reset();

    EXPECT_EQ(scanner.library.OptionText("resolution"), "300");
    EXPECT_EQ(area->Current(device), (ScanArea::Rect{10, 20, 60, 70}));
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->info.width, 590); // 50 mm at 300 dpi
    EXPECT_EQ(page->info.depth, 24);
}

struct PageCase {
    const char* name;
    OptionSettings settings;
    std::size_t pages;
};

class NetworkPages : public NetworkScanner, public testing::WithParamInterface<PageCase> {};

TEST_P(NetworkPages, AreThePagesOfALocalRun) {
    const std::vector<ScannedPage> remote = ScanWith(GetParam().settings, &server_);
    const std::vector<ScannedPage> local = ScanWith(GetParam().settings, nullptr);
    ASSERT_EQ(remote.size(), GetParam().pages);
    ASSERT_EQ(local.size(), GetParam().pages);
    for (std::size_t i = 0; i < local.size(); ++i) {
        EXPECT_EQ(remote[i].info.width, local[i].info.width) << "page " << i;
        EXPECT_EQ(remote[i].info.height, local[i].info.height) << "page " << i;
        EXPECT_EQ(remote[i].info.depth, local[i].info.depth) << "page " << i;
        EXPECT_TRUE(remote[i].rows == local[i].rows) << "page " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NetworkPages,
    testing::Values(
        PageCase{"GreyPattern", {{"test-picture", "Color pattern"}}, 1},
        // The test device tells a frame's colour by how far its reader has got, and saned answers
        // the parameters only between buffers of the frame already under way: a fast frame can
        // be over by then and named as the next. Delays between its buffers keep it running.
        PageCase{"ThreePassColour",
                 {{"mode", "Color"},
                  {"three-pass", "yes"},
                  {"test-picture", "Color pattern"},
                  {"read-delay", "yes"},
                  {"read-delay-duration", "1000"}},
                 1},
        PageCase{
            "Colour48", {{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}}, 1},
        PageCase{"FeederOfTenSheets",
                 {{"source", "Automatic Document Feeder"},
                  {"mode", "Color"},
                  {"test-picture", "Color pattern"}},
                 10}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// saned's connection process ends after the error, so closing the source writes to a connection
// the server has closed: that must not end the program by SIGPIPE.
TEST_F(NetworkScanner, AReadErrorOnTheServerIsAScanErrorAndNoPage) {
    TestScanner scanner;
    scanner.library.UseDevice(server_.Device());
    scanner.Open({{"read-return-value", "SANE_STATUS_IO_ERROR"}});
    EXPECT_FALSE(scanner.ScanOne());
    ASSERT_EQ(scanner.windows.Count("error: Scanning page 1 failed: Error during device I/O. The "
                                    "connection to the scanner was lost."),
              1)
        << testing::PrintToString(scanner.windows.events);
    EXPECT_EQ(scanner.library.CloseSource(), 1);
}

class PasswordServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Log(); }

    SanedServer server_{{"alice:s3cret:test"}};
    TestScanner scanner_;
};

TEST_F(PasswordServer, TheRightPasswordOpensTheScanner) {
    scanner_.windows.credentialAnswers = {Credentials{"alice", "s3cret"}};
    scanner_.library.UseDevice(server_.Device());
    scanner_.Open({});
    EXPECT_TRUE(scanner_.ScanOne());
    // Asked once, about what the server protects, without the server's challenge.
    EXPECT_EQ(scanner_.windows.credentialRequests,
              std::vector<std::string>{"net:" + server_.Address() + ":test"});
}

TEST_F(PasswordServer, AWrongOrMissingPasswordOpensNothingAndSaysWhy) {
    for (const std::optional<Credentials>& answer :
         {std::optional<Credentials>(Credentials{"alice", "wrong"}),
          std::optional<Credentials>()}) {
        scanner_.windows.credentialAnswers = {answer};
        scanner_.library.UseDevice(server_.Device());
        EXPECT_EQ(scanner_.library.OpenSource(), 0);
        EXPECT_FALSE(scanner_.library.IsSourceOpen());
        EXPECT_NE(scanner_.library.SourceError().find("Access to resource has been denied"),
                  std::string::npos)
            << scanner_.library.SourceError();
        EXPECT_NE(scanner_.library.SourceError().find("user name and password"), std::string::npos);
    }
}

// A refused answer is asked again while the device opens, three tries in all as ssh gives, each
// question saying its try and offering the user name typed last; a Cancel (no answer) asks no
// more.
struct RetryCase {
    const char* name;
    std::vector<std::optional<Credentials>> answers;
    bool opens;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordRetry : public PasswordServer, public testing::WithParamInterface<RetryCase> {};

TEST_P(PasswordRetry, AsksAgainAfterARefusalUntilCancelOrTheThirdTry) {
    const RetryCase& c = GetParam();
    scanner_.windows.credentialAnswers = {c.answers.begin(), c.answers.end()};
    scanner_.library.UseDevice(server_.Device());

    EXPECT_EQ(scanner_.library.OpenSource(), c.opens ? 1 : 0) << scanner_.library.SourceError();

    EXPECT_TRUE(scanner_.windows.credentialAnswers.empty()) << "every answer was asked for";
    const std::vector<CredentialsRequest>& asked = scanner_.windows.credentialQuestions;
    ASSERT_EQ(asked.size(), c.answers.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].resource, "net:" + server_.Address() + ":test");
        EXPECT_EQ(asked[i].attempt, static_cast<int>(i) + 1);
        EXPECT_EQ(asked[i].attempts, 3);
        // The name answered last is offered again; a Cancel leaves it as it was.
        EXPECT_EQ(asked[i].user, i == 0 ? "" : "alice") << i;
    }
    if (!c.opens) {
        EXPECT_NE(scanner_.library.SourceError().find("Access to resource has been denied"),
                  std::string::npos);
    }
}

const Credentials kWrong{"alice", "wrong"};
const Credentials kRight{"alice", "s3cret"};

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordRetry,
    testing::Values(RetryCase{"WrongThenRight", {kWrong, kRight}, true},
                    RetryCase{"ThreeWrong", {kWrong, kWrong, kWrong}, false},
                    RetryCase{"WrongThenCancel", {kWrong, std::nullopt}, false},
                    RetryCase{"Cancel", {std::nullopt}, false}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory::test
