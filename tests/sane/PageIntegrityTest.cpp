// A page is whole or it is none: frames that end early or late, a feeder that runs out during a
// sheet, and a Cancel pressed while the scanner starts. Faults the test device cannot produce go
// through ReadFaults.
#include "tests/sane/ReadFaults.h"
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace vellory::test {
namespace {

using Scan = ScannerWindows::WaitChoice;

const OptionSettings kColourPattern = {{"mode", "Color"}, {"test-picture", "Color pattern"}};

bool AnyEventStartsWith(const ScriptedScannerWindows& windows, const std::string& start) {
    return std::any_of(windows.events.begin(), windows.events.end(),
                       [&](const std::string& event) { return event.rfind(start, 0) == 0; });
}

class PageIntegrity : public testing::Test {
protected:
    ~PageIntegrity() override { ReadFaults::Clear(); }

    // The bytes of `rows` rows of the pattern, as the device sends them.
    static long long RowBytes(const ScannedPage& page, int rows) {
        return static_cast<long long>(page.rows.at(0).size()) * rows;
    }

    TestScanner scanner;
};

TEST_F(PageIntegrity, AFrameShorterThanAnnouncedIsAShorterPageOfTheRowsReceived) {
    scanner.Open(kColourPattern);
    const std::optional<ScannedPage> whole = scanner.ScanOne();
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->info.height, 20);

    // Feeders that detect a sheet's length announce the longest page and stop at its end.
    ReadFaults::Arm(ReadFaults::Fault::EndEarly, RowBytes(*whole, 12));
    const std::optional<ScannedPage> shorter = scanner.ScanOne();
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->info.height, 12);
    EXPECT_EQ(shorter->rows, std::vector(whole->rows.begin(), whole->rows.begin() + 12));
}

TEST_F(PageIntegrity, AFrameLongerThanAnnouncedIsAnErrorAndNoPage) {
    scanner.Open(kColourPattern);
    const std::optional<ScannedPage> whole = scanner.ScanOne();
    ASSERT_TRUE(whole);

    ReadFaults::Arm(ReadFaults::Fault::ExtraBytes, RowBytes(*whole, 1));
    EXPECT_FALSE(scanner.ScanOne());
    EXPECT_TRUE(AnyEventStartsWith(
        scanner.windows, "error: Scanning page 2 failed: The scanner sent more lines than the " +
                             std::to_string(whole->info.height) + " it announced"))
        << testing::PrintToString(scanner.windows.events);
}

TEST_F(PageIntegrity, AFeederThatRunsOutDuringASheetIsAnErrorNotTheEndOfTheRun) {
    scanner.Open({{"source", "Automatic Document Feeder"}, {"test-picture", "Color pattern"}});
    scanner.windows.scanAnswers = {Scan::Scan};
    const ImageHandle first = scanner.library.AcquireImage(nullptr);
    ASSERT_NE(first, 0u);
    const ScannedPage sheet = scanner.ReadAndFree(first);

    ReadFaults::Arm(ReadFaults::Fault::NoDocuments, RowBytes(sheet, 5));
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u);
    EXPECT_TRUE(AnyEventStartsWith(
        scanner.windows, "error: Scanning page 2 failed: The feeder ran out during a sheet"))
        << testing::PrintToString(scanner.windows.events);
    for (const ScannerWindowState& state : scanner.windows.waitStates) {
        EXPECT_FALSE(state.feederEmpty);
    }
}

TEST_F(PageIntegrity, NoDocumentsBeforeAnyDataStillEndsAFeederRunQuietly) {
    scanner.Open({{"source", "Automatic Document Feeder"}});
    scanner.windows.scanAnswers = {Scan::Scan};
    const ImageHandle first = scanner.library.AcquireImage(nullptr);
    ASSERT_NE(first, 0u);
    scanner.ReadAndFree(first);

    ReadFaults::Arm(ReadFaults::Fault::NoDocuments, 0);
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u);
    EXPECT_FALSE(AnyEventStartsWith(scanner.windows, "error:"))
        << testing::PrintToString(scanner.windows.events);
    ASSERT_FALSE(scanner.windows.waitStates.empty());
    EXPECT_TRUE(scanner.windows.waitStates.back().feederEmpty);
}

// Real scanners spend seconds in sane_start warming up; a Cancel then must not leave anything of
// the cancelled scan to the next page. The cancel lands at a different moment of the start each
// time, from the first microseconds on. (Cancelled inside sane_start, the test device mixes rows
// of the cancelled scan into the next page, or writes to a pipe already closed.)
TEST_F(PageIntegrity, ACancelWhileTheScannerStartsLeavesNothingToTheNextPage) {
    // Delivered slowly enough that a cancel this early never meets the end of the page: the test
    // device cannot take a cancel while its own sane_read ends the frame (both join its reader
    // thread, and the second join never returns).
    scanner.Open({{"mode", "Color"},
                  {"test-picture", "Color pattern"},
                  {"read-limit", "yes"},
                  {"read-limit-size", "4096"},
                  {"read-delay", "yes"},
                  {"read-delay-duration", "1000"}});
    const std::optional<ScannedPage> reference = scanner.ScanOne();
    ASSERT_TRUE(reference);

    for (int attempt = 0; attempt < 100; ++attempt) {
        scanner.windows.cancelAfter = std::chrono::microseconds(attempt % 30 * 20);
        scanner.windows.scanAnswers = {Scan::Scan, Scan::Scan};
        const ImageHandle image = scanner.library.AcquireImage(nullptr);
        ASSERT_NE(image, 0u) << "attempt " << attempt;
        const ScannedPage page = scanner.ReadAndFree(image);
        ASSERT_EQ(page.info.height, reference->info.height) << "attempt " << attempt;
        ASSERT_TRUE(page.rows == reference->rows) << "attempt " << attempt;
    }
}

TEST(WordListOption, AValueIsSentAsTheListsOwnWord) {
    TestScanner scanner;
    scanner.Open({{"enable-test-options", "yes"}});
    // 12.1 is 792986 as a fixed-point word; the list holds 792985.
    const OptionSetOutcome result = scanner.library.SetOption("fixed-constraint-word-list", "12.1");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.inexact);
    EXPECT_EQ(scanner.library.OptionText("fixed-constraint-word-list"), "12.1");
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The user may leave the scanner window waiting for minutes between pages: the last page, once
// written, must not stay resident all that time.
TEST(PageMemory, AWrittenPageIsGivenBackWhileTheWindowWaits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine instead of unmapping it";
#endif
    TestScanner scanner;
    scanner.Open({{"mode", "Color"}, {"br-x", "200"}, {"br-y", "200"}, {"resolution", "300"}});
    scanner.windows.scanAnswers = {Scan::Scan};
    const ImageHandle image = scanner.library.AcquireImage(nullptr);
    ASSERT_NE(image, 0u);
    ASSERT_EQ(scanner.library.LockImage(image), 1);
    const long pageKiB = static_cast<long>(scanner.library.QueryRowBytes(image)) *
                         scanner.library.QueryHeight(image) / 1024;
    ASSERT_GT(pageKiB, 8 * 1024);
    const long holding = ResidentKiB();
    scanner.library.UnlockImage(image);
    scanner.library.FreeImage(image);

    long waiting = -1;
    scanner.windows.beforeScanAnswer = {[&](ScannerDevice&) { waiting = ResidentKiB(); }};
    EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u); // the window closes
    EXPECT_LT(waiting, holding - pageKiB / 2) << "page " << pageKiB << " KiB";
}

} // namespace
} // namespace vellory::test
