// The scanner window's course through acquisitions: user presses, the feeder, errors, cancel,
// the source's life, and what a front end reaches beyond the seventeen operations.
#include "sane/SavedSource.h"
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellory::test {
namespace {

using Scan = ScannerWindows::WaitChoice;
using Feeder = ScannerWindows::FeederChoice;
using Error = ScannerWindows::ErrorChoice;

const OptionSettings kFeeder = {{"source", "Automatic Document Feeder"},
                                {"test-picture", "Solid white"}};

// Acquires until no image comes; reads and frees each one.
std::vector<ScannedPage> AcquireAll(TestScanner& scanner, int limit = 20) {
    std::vector<ScannedPage> pages;
    while (static_cast<int>(pages.size()) < limit) {
        const ImageHandle image = scanner.library.AcquireImage(nullptr);
        if (image == 0) {
            break;
        }
        EXPECT_GE(scanner.library.SourceState(), ScannerLibrary::kSourceEnabled);
        pages.push_back(scanner.ReadAndFree(image));
    }
    return pages;
}

bool IsSolid(const ScannedPage& page, std::uint8_t value) {
    const std::vector<std::uint8_t> pixels = page.Pixels();
    return !pixels.empty() &&
           std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t b) { return b == value; });
}

TEST(Acquire, FlatbedWaitsForTheUserBeforeEachPage) {
    TestScanner scanner;
    scanner.Open({{"test-picture", "Solid white"}});
    EXPECT_EQ(scanner.library.SourceState(), ScannerLibrary::kSourceOpen);
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};

    const std::vector<ScannedPage> pages = AcquireAll(scanner);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(IsSolid(pages[1], 0xFF));
    ASSERT_EQ(scanner.windows.events,
              (std::vector<std::string>{"wait", "read", "wait", "read", "wait", "close"}));
    EXPECT_EQ(scanner.windows.waitStates[1].pagesDelivered, 1);
    EXPECT_FALSE(scanner.windows.waitStates[1].feeder);
    EXPECT_EQ(scanner.library.SourceState(), ScannerLibrary::kSourceOpen);
    EXPECT_EQ(scanner.library.CloseSource(), 1);
    EXPECT_EQ(scanner.library.SourceState(), ScannerLibrary::kSourceManagerOpen);
}

TEST(Acquire, FeederDeliversTenSheetsWithoutTheUserThenWaitsAgain) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    scanner.windows.scanAnswers = {Scan::Scan};

    const std::vector<ScannedPage> pages = AcquireAll(scanner);
    ASSERT_EQ(pages.size(), 10u);
    for (const ScannedPage& page : pages) {
        EXPECT_TRUE(IsSolid(page, 0xFF));
    }
    const ScriptedScannerWindows& windows = scanner.windows;
    EXPECT_EQ(windows.Count("wait"), 2);    // the first press, and after the feeder emptied
    EXPECT_EQ(windows.Count("feeder"), 10); // before sheets 2 to 10, and the empty 11th
    EXPECT_EQ(windows.Count("read"), 11);
    ASSERT_EQ(windows.waitStates.size(), 2u);
    EXPECT_TRUE(windows.waitStates[1].feeder);
    EXPECT_TRUE(windows.waitStates[1].feederEmpty);
    EXPECT_EQ(windows.waitStates[1].pagesDelivered, 10);
    EXPECT_EQ(windows.feederStates.back().pagesDelivered, 10);
    for (const std::string& event : windows.events) {
        EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
    }
    EXPECT_EQ(scanner.library.SourceState(), ScannerLibrary::kSourceOpen);
}

TEST(Acquire, FeederHookStopsTheRunOrHandsItBackToTheUser) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    // As `--pages 2` does: after two images the window counts as closed.
    scanner.windows.scanAnswers = {Scan::Scan};
    scanner.windows.feederAnswers = {Feeder::NextSheet, Feeder::Close};
    EXPECT_EQ(AcquireAll(scanner).size(), 2u);
    EXPECT_EQ(scanner.windows.events.back(), "close");
    EXPECT_LT(scanner.library.SourceState(), ScannerLibrary::kSourceEnabled);

    // The window opens afresh; WaitForUser shows it between sheets.
    scanner.windows.events.clear();
    scanner.windows.waitStates.clear();
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
    scanner.windows.feederAnswers = {Feeder::WaitForUser};
    EXPECT_EQ(AcquireAll(scanner, 2).size(), 2u);
    ASSERT_EQ(scanner.windows.events,
              (std::vector<std::string>{"wait", "read", "feeder", "wait", "read"}));
    EXPECT_EQ(scanner.windows.waitStates[0].pagesDelivered, 0);
    EXPECT_EQ(scanner.windows.waitStates[1].pagesDelivered, 1);
}

struct InjectedError {
    const char* status;
    const char* message; // SANE's own text, or the library's for a page without lines
};

void PrintTo(const InjectedError& e, std::ostream* os) {
    *os << e.status;
}

class ReadErrors : public testing::TestWithParam<InjectedError> {};

INSTANTIATE_TEST_SUITE_P(
    EachStatus, ReadErrors,
    testing::Values(
        InjectedError{"SANE_STATUS_JAMMED", "Document feeder jammed"},
        InjectedError{"SANE_STATUS_COVER_OPEN", "Scanner cover is open"},
        InjectedError{"SANE_STATUS_IO_ERROR", "Error during device I/O"},
        InjectedError{"SANE_STATUS_DEVICE_BUSY", "Device busy"},
        InjectedError{"SANE_STATUS_NO_MEM", "Out of memory"},
        InjectedError{"SANE_STATUS_ACCESS_DENIED", "Access to resource has been denied"},
        InjectedError{"SANE_STATUS_CANCELLED", "Operation was canceled"},
        InjectedError{"SANE_STATUS_INVAL", "Invalid argument"},
        InjectedError{"SANE_STATUS_UNSUPPORTED", "Operation not supported"},
        InjectedError{"SANE_STATUS_NO_DOCS", "Document feeder out of documents"},
        InjectedError{"SANE_STATUS_EOF", "The scanner ended the page before its first line"}));

// The page is discarded and the window offers Retry: after the cause is gone, the retried page
// is whole, which also shows that the failed scan was cancelled on the device.
TEST_P(ReadErrors, ShowTheMessageAndRetryScansAFreshPage) {
    TestScanner scanner;
    scanner.Open({{"test-picture", "Solid white"}, {"read-return-value", GetParam().status}});
    scanner.windows.scanAnswers = {Scan::Scan};
    scanner.windows.errorAnswers = {Error::Retry};
    scanner.windows.beforeErrorAnswer = [&] { scanner.Set("read-return-value", "Default"); };

    const ImageHandle image = scanner.library.AcquireImage(nullptr);
    ASSERT_NE(image, 0u);
    const ScannedPage page = scanner.ReadAndFree(image);
    EXPECT_TRUE(IsSolid(page, 0xFF));
    EXPECT_EQ(page.info.height, scanner.library.Device()->Parameters().lines);
    ASSERT_EQ(
        scanner.windows.events,
        (std::vector<std::string>{
            "wait", "read",
            std::string("error: Scanning page 1 failed: ") + GetParam().message + ".", "read"}));
}

TEST(Acquire, CloseAtAnErrorClosesTheWindowWithoutAnImage) {
    TestScanner scanner;
    scanner.Open({{"read-return-value", "SANE_STATUS_JAMMED"}});
    scanner.windows.scanAnswers = {Scan::Scan};
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u);
    EXPECT_EQ(scanner.windows.events.back(), "close");
    EXPECT_EQ(scanner.library.SourceState(), ScannerLibrary::kSourceOpen);
}

class FeederEnd : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Signals, FeederEnd,
                         testing::Values("SANE_STATUS_NO_DOCS", "SANE_STATUS_EOF"));

// Feeders also say that they are empty from sane_read: with no documents, or with a sheet that
// ends before its first line. Within a run either one ends it quietly. The test backend, unlike
// many, accepts option changes between sheets: the test makes it fail the third sheet by setting
// the option on the device itself, past the library.
TEST_P(FeederEnd, MidRunEndsTheRunWithoutAnError) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    ScannerDevice* device = scanner.library.Device();
    scanner.windows.scanAnswers = {Scan::Scan};
    ASSERT_EQ(AcquireAll(scanner, 2).size(), 2u);
    ASSERT_TRUE(device->SetText("read-return-value", GetParam()).ok);
    EXPECT_TRUE(AcquireAll(scanner).empty());
    ASSERT_EQ(scanner.windows.events,
              (std::vector<std::string>{"wait", "read", "feeder", "read", "feeder", "read", "wait",
                                        "close"}));
    EXPECT_TRUE(scanner.windows.waitStates[1].feederEmpty);
}

// Many backends refuse option calls while a scan is active, and a feeder run is active from its
// first sheet to its last: between sheets the window sees the settings of the press and cannot
// change them, and every sheet has the resolution of the press.
TEST(Acquire, BetweenSheetsTheWindowSeesThePressedSettingsAndCannotChangeThem) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    scanner.windows.scanAnswers = {Scan::Scan};
    const auto tryToChange = [](ScannerDevice& device) {
        EXPECT_TRUE(device.IsFeeder());
        const std::optional<DeviceOption> resolution = device.FindOption("resolution");
        ASSERT_TRUE(resolution);
        EXPECT_EQ(device.GetText(resolution->index), "50");
        const OptionSetOutcome set = device.SetText("resolution", "100");
        EXPECT_FALSE(set.ok);
        EXPECT_FALSE(set.error.empty());
        EXPECT_FALSE(device.SetValue(resolution->index, OptionValue::Number(100)).ok);
        EXPECT_FALSE(device.SetText("source", "Flatbed").ok);
    };
    scanner.windows.beforeFeederAnswer = {tryToChange, tryToChange};

    const std::vector<ScannedPage> pages = AcquireAll(scanner, 3);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(scanner.windows.Count("feeder"), 2);
    for (const ScannedPage& page : pages) {
        EXPECT_EQ(page.info.xResolution, 50);
        EXPECT_EQ(page.info.yResolution, 50);
        EXPECT_EQ(page.info.width, pages[0].info.width);
    }
    EXPECT_EQ(scanner.library.OptionText("resolution"), "50");
}

// An option set through the library between sheets could not apply to a run the device has
// already started: the run ends, and the next press starts one with the new setting.
TEST(Acquire, SettingAnOptionBetweenSheetsEndsTheRunAndTheNextPressTakesIt) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
    const std::vector<ScannedPage> first = AcquireAll(scanner, 1);
    ASSERT_EQ(first.size(), 1u);
    scanner.Set("resolution", "100");
    const std::vector<ScannedPage> second = AcquireAll(scanner, 1);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(scanner.windows.events, (std::vector<std::string>{"wait", "read", "wait", "read"}));
    EXPECT_EQ(second[0].info.xResolution, 100);
    EXPECT_EQ(second[0].info.width, 2 * first[0].info.width);
}

TEST(Acquire, AnEmptyFeederEndsTheDevicesRunSoThatTheNextPressStartsAnother) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    scanner.windows.scanAnswers = {Scan::Scan};
    ASSERT_EQ(AcquireAll(scanner).size(), 10u);
    // The test device refills its feeder only when the run is cancelled.
    scanner.windows.scanAnswers = {Scan::Scan};
    EXPECT_EQ(AcquireAll(scanner).size(), 10u);
}

TEST(Acquire, CancelDuringTheReadDiscardsThePageAndKeepsTheWindowOpen) {
    TestScanner scanner;
    // The device pauses a tenth of a second after each 64 KiB it sends: the page of about a
    // megabyte is still arriving when Cancel comes.
    scanner.Open({{"test-picture", "Solid white"},
                  {"resolution", "300"},
                  {"read-delay", "yes"},
                  {"read-delay-duration", "100000"}});
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
    scanner.windows.cancelReads = 1;
    scanner.windows.beforeScanAnswer = {
        nullptr, [](ScannerDevice& device) { ASSERT_TRUE(device.SetText("read-delay", "no").ok); }};

    const ImageHandle image = scanner.library.AcquireImage(nullptr);
    ASSERT_NE(image, 0u);
    const ScannedPage page = scanner.ReadAndFree(image);
    EXPECT_TRUE(IsSolid(page, 0xFF));
    EXPECT_EQ(page.info.height, scanner.library.Device()->Parameters().lines);

    const ScriptedScannerWindows& windows = scanner.windows;
    ASSERT_EQ(windows.events, (std::vector<std::string>{"wait", "read", "wait", "read"}));
    EXPECT_TRUE(windows.waitStates[1].lastReadCancelled);
    EXPECT_EQ(windows.waitStates[1].pagesDelivered, 0);
    const ReadProgress& cancelled = windows.lastProgress[0];
    EXPECT_GT(cancelled.bytesRead, 0);
    EXPECT_LT(cancelled.bytesRead, cancelled.bytesExpected);
    EXPECT_EQ(windows.lastProgress[1].bytesRead, windows.lastProgress[1].bytesExpected);
}

TEST(Acquire, AReadTheWindowNeverRanCountsAsCancelled) {
    TestScanner scanner;
    scanner.Open({});
    scanner.windows.scanAnswers = {Scan::Scan};
    scanner.windows.skipRead = true;
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u);
    ASSERT_EQ(scanner.windows.events, (std::vector<std::string>{"wait", "read", "wait", "close"}));
    EXPECT_TRUE(scanner.windows.waitStates[1].lastReadCancelled);
    // The device was cancelled: the next page starts normally.
    scanner.windows.skipRead = false;
    EXPECT_TRUE(scanner.ScanOne());
}

TEST(Acquire, PagesReadOnAWorkerThreadArriveWhole) {
    TestScanner scanner;
    scanner.Open({{"mode", "Color"}, {"test-picture", "Color pattern"}});
    const std::optional<ScannedPage> onCaller = scanner.ScanOne();
    scanner.windows.readOnWorkerThread = true;
    const std::optional<ScannedPage> onWorker = scanner.ScanOne();
    ASSERT_TRUE(onCaller && onWorker);
    EXPECT_EQ(onWorker->rows, onCaller->rows);
}

TEST(Acquire, WithoutMultipleTransfersTheWindowClosesAfterEachImage) {
    TestScanner scanner;
    scanner.Open(kFeeder);
    scanner.library.SetMultiTransfer(0);
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
    EXPECT_EQ(AcquireAll(scanner, 2).size(), 2u);
    ASSERT_EQ(scanner.windows.events,
              (std::vector<std::string>{"wait", "read", "close", "wait", "read"}));
}

// The rules every library's handles keep are HeldImages' (tests/scan/HeldImagesTest.cpp); here,
// what this library adds: the freed page's memory holds the next page, its handle still reads
// nothing, and the rows and depth are those the page was read with.
TEST(Acquire, BadHandlesAndRowsWriteNothing) {
    TestScanner scanner;
    scanner.Open({{"test-picture", "Solid white"}});
    scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
    ScannerLibrary& library = scanner.library;
    const ImageHandle first = library.AcquireImage(nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(library.FreeImage(first), 1);
    const ImageHandle image = library.AcquireImage(nullptr);
    ASSERT_NE(image, 0u);
    ASSERT_NE(image, first);
    ASSERT_EQ(library.LockImage(image), 1);
    const int height = library.QueryHeight(image);
    ASSERT_GT(height, 0);

    std::vector<std::uint8_t> buffer(4096, 0x5A);
    const std::vector<std::uint8_t> untouched = buffer;
    struct Call {
        const char* what;
        int result;
    };
    const Call calls[] = {
        {"freed handle", library.ReadRow(first, 0, buffer.data())},
        {"row past the end", library.ReadRow(image, height, buffer.data())},
        {"RGB of an 8-bit image", library.ReadRowRGB(image, 0, buffer.data())},
        {"RGB of a freed handle", library.ReadRowRGB(first, 0, buffer.data())},
    };
    for (const Call& call : calls) {
        EXPECT_EQ(call.result, 0) << call.what;
        EXPECT_EQ(buffer, untouched) << call.what;
    }
    EXPECT_EQ(library.QueryWidth(first), 0);
    EXPECT_EQ(library.QueryHeight(first), 0);
    EXPECT_EQ(library.QueryDepth(first), 0);
    EXPECT_EQ(library.QueryRowBytes(first), 0);
    EXPECT_EQ(library.QueryXResolution(first), 0);
    EXPECT_EQ(library.LockImage(first), 0);
    EXPECT_EQ(library.UnlockImage(first), 0);
    EXPECT_EQ(library.FreeImage(first), 0);
    EXPECT_EQ(library.ReadRow(image, height - 1, buffer.data()), 1);
    EXPECT_EQ(library.UnlockImage(image), 1);
    EXPECT_EQ(library.FreeImage(image), 1);
    EXPECT_EQ(library.FreeImage(image), 0);
    EXPECT_EQ(library.ReadRow(image, 0, buffer.data()), 0);
}

class Source : public testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(SavedSource::Path()); }
    void TearDown() override { std::filesystem::remove(SavedSource::Path()); }
};

TEST_F(Source, SelectSourceOffersTheTestScannerAndKeepsTheChoiceForLaterRuns) {
    {
        ScriptedScannerWindows windows;
        SaneScannerLibrary library(windows);
        windows.sourceChoice = "test:1";
        EXPECT_EQ(library.SelectSource(nullptr), 1);
        EXPECT_EQ(windows.chooserCurrent, "");
        const auto test0 = std::find_if(windows.discovered.begin(), windows.discovered.end(),
                                        [](const DeviceInfo& d) { return d.name == "test:0"; });
        ASSERT_NE(test0, windows.discovered.end());
        EXPECT_TRUE(test0->testScanner);
        EXPECT_EQ(test0->label, "Noname frontend-tester (test:0)");
        EXPECT_EQ(test0->model, "frontend-tester");
        EXPECT_TRUE(std::any_of(windows.discovered.begin(), windows.discovered.end(),
                                [](const DeviceInfo& d) { return d.name == "test:1"; }));
    }
    EXPECT_EQ(SavedSource::Load().ValueOr(""), "test:1");

    ScriptedScannerWindows windows;
    SaneScannerLibrary library(windows);
    EXPECT_EQ(library.DeviceName(), "test:1");
    ASSERT_EQ(library.OpenSource(), 1) << library.SourceError();
    EXPECT_EQ(library.Device()->Info().name, "test:1");
    library.CloseSource();

    // A device for this process only; cancelling the chooser changes nothing.
    library.UseDevice("test:0");
    EXPECT_EQ(library.DeviceName(), "test:0");
    EXPECT_EQ(library.SelectSource(nullptr), 0);
    EXPECT_EQ(windows.chooserCurrent, "test:0");
    EXPECT_EQ(SavedSource::Load().ValueOr(""), "test:1");
}

TEST_F(Source, WithoutAChoiceTheFirstDeviceFoundOpens) {
    ScriptedScannerWindows windows;
    SaneScannerLibrary library(windows);
    EXPECT_EQ(library.DeviceName(), "");
    ASSERT_EQ(library.OpenSource(), 1) << library.SourceError();
    EXPECT_EQ(library.Device()->Info().name.rfind("test:", 0), 0u);
}

TEST_F(Source, ADeviceThatCannotBeOpenedIsExplainedAtTheAcquisition) {
    for (const char* name : {"test:99", "nosuchbackend:0"}) {
        ScriptedScannerWindows windows;
        SaneScannerLibrary library(windows);
        library.UseDevice(name);
        EXPECT_EQ(library.OpenSource(), 0);
        const std::string message = std::string("The scanner \"") + name +
                                    "\" could not be opened: Invalid argument.\n\n"
                                    "Choose a scanner with Select Source.";
        EXPECT_EQ(library.SourceError(), message);
        EXPECT_EQ(library.AcquireImage(nullptr), 0u);
        EXPECT_EQ(windows.events, std::vector<std::string>{"unavailable: " + message});
        EXPECT_EQ(library.SourceState(), ScannerLibrary::kSourceManagerOpen);
        EXPECT_FALSE(library.SetOption("mode", "Color").ok);
        EXPECT_EQ(library.CloseSource(), 0);
    }
}

TEST_F(Source, OpenSourceKeepsAnOpenSourceAndItsOptions) {
    TestScanner scanner;
    scanner.Open({{"mode", "Color"}});
    EXPECT_EQ(scanner.library.OpenSource(), 1);
    EXPECT_EQ(scanner.library.OptionText("mode"), "Color");

    // The window closes with the source.
    scanner.windows.scanAnswers = {Scan::Scan};
    ASSERT_TRUE(scanner.library.AcquireImage(nullptr));
    EXPECT_EQ(scanner.library.CloseSource(), 1);
    EXPECT_EQ(scanner.windows.events.back(), "close");
    EXPECT_FALSE(scanner.library.IsSourceOpen());
    EXPECT_EQ(scanner.library.Device(), nullptr);
    EXPECT_EQ(scanner.library.OptionText("mode"), std::nullopt);
}

} // namespace
} // namespace vellory::test
