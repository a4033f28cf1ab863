// The program as it runs under Windows: the main dialog with the scanner library on TWAIN, over
// Wine's source manager and the scripted data source installed in the prefix.
#include "tests/winapp/RunningDialog.h"

#include "files/Win32Edge.h"
#include "tests/support/TempDir.h"
#include "tests/twain/InstalledSource.h"
#include "tests/twain/WrittenPage.h"
#include "twain/TwainScannerLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

// The dialog's fields for a batch writing scan01.tif, scan02.tif, ... into `folder`.
void FillFields(const RunningDialog& dialog, const TempDir& folder) {
    dialog.SetText(IDC_OUTPUT_DIRECTORY, Widen(folder.Path()));
    dialog.SetText(IDC_FILENAME_PRINTF, L"scan%02d.tif");
    dialog.SetText(IDC_BEGINNING_INDEX, L"1");
}

// Scan, and Yes to the first file name.
bool StartBatch(const RunningDialog& dialog) {
    dialog.Click(IDC_SCAN);
    return Answer(WaitForQuestion(dialog.Thread(), BatchQuestion::Id::FirstFilename), IDYES);
}

TEST(TwainBatchTest, TheDialogScansABatchThroughTheTwainSourceIntoTiffFiles) {
    // Three pages from one press of the source's Scan, the user scans once more, then closes
    // the source's window.
    const std::vector<ScriptedPage> pages = {
        ScriptedPage::Pattern(24, 7, 5, 1), ScriptedPage::Pattern(8, 6, 4, 2),
        ScriptedPage::Pattern(1, 13, 3, 3), ScriptedPage::Pattern(48, 3, 2, 4)};
    SourceScript script;
    script.Page(pages[0]).Page(pages[1]).Page(pages[2]).Scan().Page(pages[3]).Close();
    const InstalledSource source(script);
    TempDir folder;
    TwainScannerLibrary library;
    RunningDialog dialog(library);
    ASSERT_NE(dialog.Window(), nullptr);
    FillFields(dialog, folder);
    dialog.SetChecked(IDC_UPDATE_INDEX, true);

    ASSERT_TRUE(StartBatch(dialog));
    ASSERT_TRUE(WaitUntil([&] { return dialog.Text(IDC_BEGINNING_INDEX) == L"5"; }));

    EXPECT_EQ(dialog.Text(IDC_IMAGES_WRITTEN), L"Images written: 4.");
    EXPECT_EQ(dialog.Text(IDC_STATUS), L"Status: idling...");
    EXPECT_EQ(dialog.FileList(), (std::vector<std::wstring>{L"scan01.tif", L"scan02.tif",
                                                            L"scan03.tif", L"scan04.tif"}));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ExpectWrittenAsScripted(folder.File("scan0" + std::to_string(i + 1) + ".tif"), pages[i]);
    }
    // The source was closed after the batch, as the protocol has it.
    const std::vector<std::string> log = source.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("CONTROL/IDENTITY/CLOSEDS", 0), 0u) << log.back();
}

// A transfer that fails is told over the dialog, with the reason the source gave; the user goes
// on with the page pending after it, and no name is used for the page that never came.
TEST(TwainBatchTest, AFailedTransferIsToldAndTheUserGoesOnWithTheNextPage) {
    ScriptedPage failed = ScriptedPage::Pattern(24, 7, 5, 1);
    failed.transfer = ScriptedPage::Transfer::Failed;
    const ScriptedPage next = ScriptedPage::Pattern(8, 6, 4, 2);
    const InstalledSource source(SourceScript().Page(failed).Page(next).Close());
    TempDir folder;
    TwainScannerLibrary library;
    RunningDialog dialog(library);
    ASSERT_NE(dialog.Window(), nullptr);
    FillFields(dialog, folder);

    ASSERT_TRUE(StartBatch(dialog));
    const HWND box = WaitForWindow(dialog.Thread(), L"Image Transfer Failed");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), dialog.Window());
    EXPECT_EQ(WindowText(::GetDlgItem(box, 0xFFFF)),
              L"The scanner could not transfer the image (operation error).\nImage will not be "
              L"saved.\n\nDo you want to continue with the next image?");
    ASSERT_TRUE(Answer(box, IDYES));
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog.Item(IDCANCEL)) != FALSE; }));

    EXPECT_EQ(dialog.FileList(), std::vector<std::wstring>{L"scan01.tif"});
    ExpectWrittenAsScripted(folder.File("scan01.tif"), next);
}

// Escape, the close box or Alt+F4 while the batch waits for a source that will not speak again
// (a user away from its window; Wine's SANE source, whose window has closed): the batch ends
// after the page in hand, the source is closed, and the dialog stays, ready for the next Scan.
TEST(TwainBatchTest, EscapeOrTheCloseBoxStopsABatchThatWaitsForTheSource) {
    struct Way {
        const char* name;
        std::function<void(const RunningDialog&)> press;
    };
    const std::vector<Way> ways = {
        {"Escape", [](const RunningDialog& dialog) { dialog.PressKey(IDC_SCAN, VK_ESCAPE); }},
        {"close box",
         [](const RunningDialog& dialog) {
             ::PostMessageW(dialog.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const ScriptedPage page = ScriptedPage::Pattern(24, 7, 5, 1);
        const InstalledSource source(SourceScript().Page(page).Wait());
        TempDir folder;
        TwainScannerLibrary library;
        RunningDialog dialog(library);
        ASSERT_NE(dialog.Window(), nullptr);
        FillFields(dialog, folder);

        ASSERT_TRUE(StartBatch(dialog));
        ASSERT_TRUE(WaitUntil([&] { return dialog.FileList().size() == 1; }));
        way.press(dialog);
        // Closed as the protocol has it, and the dialog back to idle with Exit enabled.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> log = source.Log();
            return log.size() >= 2 && log[log.size() - 2] == "CONTROL/USERINTERFACE/DISABLEDS 5" &&
                   log.back() == "CONTROL/IDENTITY/CLOSEDS 4" &&
                   ::IsWindowEnabled(dialog.Item(IDCANCEL)) != FALSE;
        }));

        EXPECT_TRUE(::IsWindow(dialog.Window()));
        EXPECT_EQ(dialog.Text(IDC_STATUS), L"Status: idling...");
        EXPECT_EQ(dialog.FileList(), std::vector<std::wstring>{L"scan01.tif"});
        ExpectWrittenAsScripted(folder.File("scan01.tif"), page);
    }
}

} // namespace
} // namespace vellory::test
