// The scanner library with a TWAIN source nobody here wrote: Wine's own sane.ds, which bridges
// TWAIN to the SANE library of the machine, scanning from SANE's test device. Each test runs in
// a process of its own, with the SANE configuration its registration gives (SANE_CONFIG_DIR:
// the test device only, in the mode and depth the case needs) and, where pages are compared,
// the page SANE itself scanned with that configuration (VELLORY_SANE_REFERENCE, a PNM file).
//
// Wine's source has faults of its own, which these tests know and the program does not copy: its
// settings window is modal inside MSG_ENABLEDS, after every flatbed page it says "unknown" pages
// follow, it never asks to be closed on a flatbed, it refuses 16-bit grey, it sends 1-bit images
// without their palette, and it gives no resolution for the test device.
#include "scan/ControlIds.h"
#include "scan/ScanBatch.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/TiffReadBack.h"
#include "tests/twain/RecordedProblems.h"
#include "tests/twain/WindowedHost.h"
#include "tests/twain/WineSourceUser.h"
#include "tiff/TiffPageWriter.h"
#include "twain/TwainScannerLibrary.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

using Press = WineSourceUser::Press;
using Strings = std::vector<std::string>;

// A PNM page as scanimage writes it: P5 (grey) with its width, height and maxval, then the rows.
struct PnmPage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rows;
};

PnmPage ReadReference() {
    const char* path = std::getenv("VELLORY_SANE_REFERENCE");
    EXPECT_NE(path, nullptr) << "VELLORY_SANE_REFERENCE names no page";
    PnmPage page;
    if (path == nullptr) {
        return page;
    }
    // A Unix path: Wine shows the Unix root as drive Z.
    std::ifstream file(std::string("Z:") + path, std::ios::binary);
    std::string magic;
    unsigned maxval = 0;
    file >> magic;
    // scanimage writes a comment line after the magic.
    while (file >> std::ws && file.peek() == '#') {
        std::string comment;
        std::getline(file, comment);
    }
    file >> page.width >> page.height >> maxval;
    file.get();
    page.rows.assign(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(maxval, 255u);
    EXPECT_EQ(page.rows.size(), static_cast<std::size_t>(page.width) * page.height);
    return page;
}

struct WineRun {
    ScanBatch::Outcome outcome;
    Strings files;
    Strings problems;
    int sheetsAnswered;
    bool choiceFound;
};

// One Scan command through Wine's manager and source, writing page01.tif, page02.tif, ... into
// `folder`, with a user at the source's settings window.
WineRun RunBatch(const TempDir& folder, const std::wstring& choice,
                 const std::vector<Press>& presses) {
    WindowedHost host;
    host.SetField(IDC_OUTPUT_DIRECTORY, folder.Path());
    host.SetField(IDC_FILENAME_PRINTF, "page%02d.tif");
    host.SetField(IDC_BEGINNING_INDEX, "1");
    host.Answer("y");
    RecordedProblems problems;
    TwainScannerLibrary library(problems.Prompt());
    TiffPageWriter writer(library);
    const WineSourceUser user(GetCurrentThreadId(), choice, presses);
    const ScanBatch::Outcome outcome = ScanBatch(host, library, writer).Run();
    EXPECT_EQ(library.SourceState(), 2) << "the manager is closed after the batch";
    return {outcome, FolderEntries(folder.Path()), problems.shown, user.Answered(),
            user.ChoiceFound()};
}

// Every page is SANE's own, pixel for pixel; the test device gives no resolution through Wine's
// source, so the file claims no absolute size rather than 0 dots per inch.
void ExpectSanesPage(const std::string& file, const PnmPage& reference) {
    SCOPED_TRACE(file);
    const TiffReadBack page = TiffReadBack::Read(file);
    EXPECT_EQ(page.width, reference.width);
    EXPECT_EQ(page.length, reference.height);
    EXPECT_EQ(page.bitsPerSample, 8);
    EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_TRUE(page.imageData == reference.rows) << "the pixels differ from SANE's page";
    EXPECT_EQ(page.xResolution, 1.0f);
    EXPECT_EQ(page.yResolution, 1.0f);
    EXPECT_EQ(page.resolutionUnit, RESUNIT_NONE);
}

Strings PageNames(int count) {
    Strings names;
    for (int i = 1; i <= count; ++i) {
        names.push_back((i < 10 ? "page0" : "page") + std::to_string(i) + ".tif");
    }
    return names;
}

// The test device's feeder holds ten sheets: one Scan brings all of them, and the batch ends when
// the feeder is empty and the source asks to be closed.
TEST(WineSaneSource, AFeederBatchBringsEverySheetAsSaneScannedIt) {
    const PnmPage reference = ReadReference();
    const TempDir folder;
    const WineRun run = RunBatch(folder, L"Automatic Document Feeder", {Press::Scan});

    EXPECT_TRUE(run.choiceFound);
    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_EQ(run.files, PageNames(10));
    EXPECT_TRUE(run.problems.empty());
    for (const std::string& name : run.files) {
        ExpectSanesPage(folder.File(name), reference);
    }
}

// On the flatbed the source says "unknown" after every page for ever: one Scan gives one page,
// and the batch ends by itself instead of scanning until the disk is full.
TEST(WineSaneSource, AFlatbedScanGivesOnePageAndTheBatchEnds) {
    const PnmPage reference = ReadReference();
    const TempDir folder;
    const WineRun run = RunBatch(folder, L"", {Press::Scan});

    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_EQ(run.files, PageNames(1));
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(run.sheetsAnswered, 1);
    ExpectSanesPage(folder.File("page01.tif"), reference);
}

// The user closes the source's window without scanning: the batch ends with nothing written.
TEST(WineSaneSource, CancelInTheSourcesWindowEndsTheBatch) {
    const TempDir folder;
    const WineRun run = RunBatch(folder, L"", {Press::Cancel});

    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_TRUE(run.files.empty());
    EXPECT_TRUE(run.problems.empty());
}

// Wine's source refuses 16-bit grey transfers: the user is told, and the batch ends cleanly with
// nothing written instead of waiting for a message that never comes.
TEST(WineSaneSource, ARefusedTransferIsToldAndTheBatchEnds) {
    const TempDir folder;
    const WineRun run = RunBatch(folder, L"", {Press::Scan});

    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.problems, Strings{"failed, last"});
}

// Wine's source sends 1-bit images without their palette, so which bit is black is unknown: the
// user is told the image cannot be read, and nothing is guessed or written.
TEST(WineSaneSource, AOneBitImageWithoutItsPaletteIsToldNotGuessed) {
    const TempDir folder;
    const WineRun run = RunBatch(folder, L"", {Press::Scan});

    EXPECT_EQ(run.outcome, ScanBatch::Outcome::ScannerClosed);
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.problems, Strings{"unreadable, last"});
}

} // namespace
} // namespace vellory::test
