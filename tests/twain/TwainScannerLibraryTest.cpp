#include "twain/TwainScannerLibrary.h"

#include "scan/ControlIds.h"
#include "scan/ScanBatch.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/TiffReadBack.h"
#include "tests/twain/InstalledSource.h"
#include "tests/twain/RecordedProblems.h"
#include "tests/twain/WindowedHost.h"
#include "tests/twain/WrittenPage.h"
#include "tiff/TiffPageWriter.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vellory::test {
namespace {

using Strings = std::vector<std::string>;
using Palette = ScriptedPage::Palette;
using Transfer = ScriptedPage::Transfer;

struct BatchRun {
    ScanBatch::Outcome outcome;
    Strings files;
    Strings log;
    Strings problems;
};

// One Scan command over the scripted source, writing page1.tif, page2.tif, ... into `folder`;
// `answers` answer the library's questions about transfers that brought no image.
BatchRun RunBatch(const SourceScript& script, const TempDir& folder,
                  const std::string& answers = {}) {
    const InstalledSource source(script);
    WindowedHost host;
    host.SetField(IDC_OUTPUT_DIRECTORY, folder.Path());
    host.SetField(IDC_FILENAME_PRINTF, "page%d.tif");
    host.SetField(IDC_BEGINNING_INDEX, "1");
    host.Answer("y");
    RecordedProblems problems(answers);
    TwainScannerLibrary library(problems.Prompt());
    TiffPageWriter writer(library);
    const ScanBatch::Outcome outcome = ScanBatch(host, library, writer).Run();
    EXPECT_EQ(library.SourceState(), 2) << "the manager is closed after the batch";
    EXPECT_EQ(host.FileList(), FolderEntries(folder.Path()));
    return {outcome, FolderEntries(folder.Path()), source.Log(), problems.shown};
}

// Every depth the program writes, in widths whose DIB rows are padded, with both orders of a
// 1-bit and an 8-bit palette: each file holds the rows as the source meant them, top row first,
// RGB, 0 black.
class TwainPages : public testing::TestWithParam<bool> {};

TEST_P(TwainPages, EveryDepthIsWrittenAsTheSourceMeantIt) {
    const bool topDown = GetParam();
    std::vector<ScriptedPage> pages = {
        ScriptedPage::Pattern(24, 5, 4, 1), ScriptedPage::Pattern(48, 3, 3, 2),
        ScriptedPage::Pattern(16, 3, 5, 3), ScriptedPage::Pattern(8, 5, 4, 4),
        ScriptedPage::Pattern(8, 6, 2, 5),  ScriptedPage::Pattern(1, 13, 3, 6),
        ScriptedPage::Pattern(1, 9, 2, 7),
    };
    pages[4].palette = Palette::WhiteFirst;
    pages[6].palette = Palette::WhiteFirst;
    SourceScript script;
    for (ScriptedPage& page : pages) {
        page.topDown = topDown;
        script.Page(page);
    }
    const TempDir folder;
    const BatchRun run = RunBatch(script, folder);

    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    ASSERT_EQ(run.files.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ExpectWrittenAsScripted(folder.File("page" + std::to_string(i + 1) + ".tif"), pages[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(DibOrder, TwainPages, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TopDown" : "BottomUp"; });

TEST(TwainResolution, FromTheDibOrElseFromTheSourcesCurrentValue) {
    struct Case {
        int xPixelsPerMeter, yPixelsPerMeter;
        double xCapability, yCapability;
        float x, y; // in the file; 1 and 1 with no absolute unit where none is known
    };
    const std::vector<Case> cases = {
        {11811, 11811, 200, 200, 300, 300}, // the DIB's, rounded to whole pixels per inch
        {0, 0, 200, 150.5, 200, 150},       // the source's, truncated as the batch does
        {3937, 0, 0, 600, 100, 600},        // each missing value on its own
        {0, 0, -1, -1, 1, 1},               // Wine's SANE source: -1 for unknown
        {0, 0, 0, 0, 1, 1},                 // no resolution capability at all
    };
    SourceScript script;
    for (const Case& c : cases) {
        ScriptedPage page = ScriptedPage::Pattern(8, 4, 2, 1);
        page.xPixelsPerMeter = c.xPixelsPerMeter;
        page.yPixelsPerMeter = c.yPixelsPerMeter;
        page.xCapability = c.xCapability;
        page.yCapability = c.yCapability;
        script.Page(page);
    }
    const TempDir folder;
    const BatchRun run = RunBatch(script, folder);

    ASSERT_EQ(run.files.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const TiffReadBack tiff =
            TiffReadBack::Read(folder.File("page" + std::to_string(i + 1) + ".tif"));
        EXPECT_EQ(tiff.xResolution, cases[i].x);
        EXPECT_EQ(tiff.yResolution, cases[i].y);
        EXPECT_EQ(tiff.resolutionUnit, cases[i].x == 1 ? RESUNIT_NONE : 0);
    }
    // Asked while the transfer is open, and only for pages whose DIB has no resolution.
    int asked = 0;
    for (const std::string& line : run.log) {
        // In state 7; the feeder is asked in state 6, as the scan begins.
        if (line.rfind("CONTROL/CAPABILITY/GETCURRENT", 0) == 0 &&
            line != "CONTROL/CAPABILITY/GETCURRENT 6") {
            EXPECT_EQ(line, "CONTROL/CAPABILITY/GETCURRENT 7");
            ++asked;
        }
    }
    EXPECT_EQ(asked, 7);
}

const Strings kOpened = {"CONTROL/IDENTITY/OPENDS 3", "CONTROL/CAPABILITY/SET 4",
                         "CONTROL/USERINTERFACE/ENABLEDS 4"};
const Strings kClosed = {"CONTROL/USERINTERFACE/DISABLEDS 5", "CONTROL/IDENTITY/CLOSEDS 4"};
const std::string kReady = "-> XFERREADY";
const std::string kCloseRequest = "-> CLOSEDSREQ";
const std::string kTransfer = "IMAGE/IMAGENATIVEXFER/GET 6";
const std::string kEndTransfer = "CONTROL/PENDINGXFERS/ENDXFER 7";
const std::string kReset = "CONTROL/PENDINGXFERS/RESET 6";
// ENDXFER in state 6: the image that failed is discarded and the count tells what follows.
const std::string kSkipFailed = "CONTROL/PENDINGXFERS/ENDXFER 6";
// CAP_FEEDERENABLED, asked as each scan begins.
const std::string kAskFeeder = "CONTROL/CAPABILITY/GETCURRENT 6";

Strings Sequence(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct ProtocolCase {
    const char* name;
    SourceScript script;
    Strings files;
    Strings log; // the source's, between being enabled and being disabled
    std::string answers = {};
    Strings problems = {};
};

void PrintTo(const ProtocolCase& c, std::ostream* out) {
    *out << c.name;
}

ScriptedPage With(Transfer transfer, int pending = ScriptedPage::kDerivedPending) {
    ScriptedPage page = ScriptedPage::Pattern(24, 2, 2, 1);
    page.transfer = transfer;
    page.pending = pending;
    return page;
}

const ScriptedPage kPage = With(Transfer::Delivered);

class TwainProtocol : public testing::TestWithParam<ProtocolCase> {};

TEST_P(TwainProtocol, EachStateAsTheSourceSawIt) {
    const ProtocolCase& c = GetParam();
    const TempDir folder;
    const BatchRun run = RunBatch(c.script, folder, c.answers);
    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_EQ(run.files, c.files);
    EXPECT_EQ(run.log, Sequence({kOpened, c.log, kClosed}));
    EXPECT_EQ(run.problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Batch, TwainProtocol,
    testing::Values(
        ProtocolCase{"NothingScanned", SourceScript().Close(), {}, {kCloseRequest}},
        ProtocolCase{"UserClosesAfterAPage",
                     SourceScript().Page(kPage).Close().Page(kPage),
                     {"page1.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kCloseRequest}},
        // The count reaches 0 after the second page: the source stays enabled and its next
        // scan is waited for.
        ProtocolCase{"CountReachesZeroThenTheUserScansAgain",
                     SourceScript().Page(kPage).Page(kPage).Scan().Page(kPage).Close(),
                     {"page1.tif", "page2.tif", "page3.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kEndTransfer, kReady,
                      kAskFeeder, kTransfer, kEndTransfer, kCloseRequest}},
        // A cancelled transfer drops the pages still pending; the next scan goes on.
        ProtocolCase{"CancelledTransfer",
                     SourceScript()
                         .Page(kPage)
                         .Page(With(Transfer::Cancelled))
                         .Page(kPage)
                         .Scan()
                         .Page(kPage)
                         .Close(),
                     {"page1.tif", "page2.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kEndTransfer, kReset,
                      kReady, kAskFeeder, kTransfer, kEndTransfer, kCloseRequest}},
        // A failed transfer is told, and the user goes on with the page pending after it.
        ProtocolCase{"FailedTransferThenTheNextPage",
                     SourceScript()
                         .Page(kPage)
                         .Page(With(Transfer::Failed))
                         .Page(kPage)
                         .Scan()
                         .Page(kPage)
                         .Close(),
                     {"page1.tif", "page2.tif", "page3.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kSkipFailed,
                      kTransfer, kEndTransfer, kReady, kAskFeeder, kTransfer, kEndTransfer,
                      kCloseRequest},
                     "y",
                     {"failed, more"}},
        // ... or stops the batch there.
        ProtocolCase{"FailedTransferAndTheUserStops",
                     SourceScript().Page(With(Transfer::Failed)).Page(kPage).Wait(),
                     {},
                     {kReady, kAskFeeder, kTransfer, kSkipFailed, kReset},
                     "n",
                     {"failed, more"}},
        // An image that cannot be read (a DIB without rows) is told the same way.
        ProtocolCase{
            "UnreadableImageThenTheNextPage",
            SourceScript().Page(ScriptedPage::Pattern(8, 4, 0, 1)).Page(kPage).Close(),
            {"page1.tif"},
            {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kEndTransfer, kCloseRequest},
            "y",
            {"unreadable, more"}},
        // A source whose window was modal has none left to scan again from: after the last
        // image of its scan, told or not, the source is disabled without waiting for it.
        ProtocolCase{"ModalWindowEndsWithItsScan",
                     SourceScript().ModalWindow().Page(kPage).Page(kPage).Wait(),
                     {"page1.tif", "page2.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kEndTransfer}},
        ProtocolCase{"ModalWindowsLastTransferFails",
                     SourceScript().ModalWindow().Page(kPage).Page(With(Transfer::Failed)).Wait(),
                     {"page1.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kSkipFailed},
                     "",
                     {"failed, last"}},
        // "Unknown" pending means more follow: from a feeder, until the user closes.
        ProtocolCase{"UnknownCountFromAFeederUntilTheUserCloses",
                     SourceScript()
                         .WithFeeder(SourceScript::Feeder::On)
                         .Page(With(Transfer::Delivered, -1))
                         .Page(With(Transfer::Delivered, -1))
                         .Close(),
                     {"page1.tif", "page2.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer, kEndTransfer,
                      kCloseRequest, kReset}},
        // Without a feeder in use, one scan is one page, however long the source says
        // "unknown": the modeless window waits for the next scan, ...
        ProtocolCase{"UnknownCountWithoutAFeederEndsTheScan",
                     SourceScript()
                         .WithFeeder(SourceScript::Feeder::Off)
                         .Page(With(Transfer::Delivered, -1))
                         .Page(With(Transfer::Delivered, -1))
                         .Scan()
                         .Page(kPage)
                         .Close(),
                     {"page1.tif", "page2.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kReset, kReady, kAskFeeder,
                      kTransfer, kEndTransfer, kCloseRequest}},
        // ... and Wine's SANE source on a flatbed (modal window, no feeder capability, "unknown"
        // for ever, never a close request) gives one page and the batch ends.
        ProtocolCase{"WineFlatbedGivesOnePage",
                     SourceScript()
                         .ModalWindow()
                         .Page(With(Transfer::Delivered, -1))
                         .Page(With(Transfer::Delivered, -1))
                         .Wait(),
                     {"page1.tif"},
                     {kReady, kAskFeeder, kTransfer, kEndTransfer, kReset}}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog's Escape or close box during a batch: after the page in hand, the batch ends, the
// pages still pending dropped and the source closed, whether the library was waiting for the
// source (which would never have spoken again) or had pages to fetch.
class StoppingHost : public WindowedHost {
public:
    StoppingHost(TwainScannerLibrary& library, bool whileWaiting)
        : library_(library), whileWaiting_(whileWaiting) {}

    void AddFileListEntry(const std::string& name) override {
        WindowedHost::AddFileListEntry(name);
        if (!whileWaiting_) {
            library_.StopAcquisition();
            return;
        }
        // Comes once the library waits in its loop, as a key press would.
        stopping_ = &library_;
        SetTimer(static_cast<HWND>(Window()), 1, 0, &StopNow);
    }

private:
    // A named CALLBACK: 32-bit Windows calls back with __stdcall, which a lambda cannot be.
    static void CALLBACK StopNow(HWND window, UINT, UINT_PTR id, DWORD) {
        KillTimer(window, id);
        stopping_->StopAcquisition();
    }

    static inline TwainScannerLibrary* stopping_ = nullptr;
    TwainScannerLibrary& library_;
    bool whileWaiting_;
};

TEST(TwainStop, EndsTheBatchAfterThePageInHand) {
    for (const bool whileWaiting : {true, false}) {
        SCOPED_TRACE(whileWaiting ? "while waiting for the source" : "with pages pending");
        const SourceScript script = whileWaiting ? SourceScript().Page(kPage).Wait()
                                                 : SourceScript().Page(kPage).Page(kPage).Wait();
        const InstalledSource source(script);
        const TempDir folder;
        TwainScannerLibrary library;
        StoppingHost host(library, whileWaiting);
        host.SetField(IDC_OUTPUT_DIRECTORY, folder.Path());
        host.SetField(IDC_FILENAME_PRINTF, "page%d.tif");
        host.SetField(IDC_BEGINNING_INDEX, "1");
        host.Answer("y");
        TiffPageWriter writer(library);

        EXPECT_EQ(ScanBatch(host, library, writer).Run(), ScanBatch::Outcome::ScannerClosed);

        EXPECT_EQ(FolderEntries(folder.Path()), Strings{"page1.tif"});
        EXPECT_EQ(
            source.Log(),
            Sequence({kOpened,
                      whileWaiting ? Strings{kReady, kAskFeeder, kTransfer, kEndTransfer}
                                   : Strings{kReady, kAskFeeder, kTransfer, kEndTransfer, kReset},
                      kClosed}));
        EXPECT_EQ(library.SourceState(), 2);
    }
}

// Without multi-transfer the source's window serves one acquisition: the images of one scan
// come one per call, then the next call closes the window instead of waiting in it, even with a
// scan the user started meanwhile.
TEST(TwainSingleTransfer, TheWindowClosesWhenTheCountReachesZero) {
    const InstalledSource source(SourceScript().Page(kPage).Page(kPage).Scan().Page(kPage));
    WindowedHost host;
    TwainScannerLibrary library;
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kPreSession);
    ASSERT_EQ(library.OpenSource(), 1);
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kSourceOpen);

    const ImageHandle first = library.AcquireImage(host.Window());
    EXPECT_NE(first, 0u);
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kTransferReady);
    const ImageHandle second = library.AcquireImage(host.Window());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kSourceEnabled);
    EXPECT_EQ(library.AcquireImage(host.Window()), 0u);
    EXPECT_EQ(library.SourceState(), ScannerLibrary::kSourceOpen);

    // The images outlive the source's window.
    std::vector<std::uint8_t> row(6);
    EXPECT_EQ(library.ReadRowRGB(second, 1, row.data()), 1);
    EXPECT_EQ(row, kPage.rows[1]);
    EXPECT_EQ(library.FreeImage(first), 1);
    EXPECT_EQ(library.FreeImage(first), 0);
    EXPECT_EQ(library.FreeImage(second), 1);

    library.CloseSource();
    EXPECT_EQ(library.SourceState(), 2);
    EXPECT_EQ(source.Log(), Sequence({kOpened,
                                      {kReady, kAskFeeder, kTransfer, kEndTransfer, kTransfer,
                                       kEndTransfer, kReady, kReset, kCloseRequest},
                                      kClosed}));
}

} // namespace
} // namespace vellory::test
