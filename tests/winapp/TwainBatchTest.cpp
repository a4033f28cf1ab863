// The program as it runs under Windows: the main dialog with the scanner library on TWAIN, over
// Wine's source manager and the scripted data source installed in the prefix.
#include "tests/winapp/RunningDialog.h"

#include "files/Win32Edge.h"
#include "tests/support/TempDir.h"
#include "tests/twain/InstalledSource.h"
#include "tests/twain/WrittenPage.h"
#include "twain/TwainScannerLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellory::test {
namespace {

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
    dialog.SetText(IDC_OUTPUT_DIRECTORY, Widen(folder.Path()));
    dialog.SetText(IDC_FILENAME_PRINTF, L"scan%02d.tif");
    dialog.SetText(IDC_BEGINNING_INDEX, L"1");
    dialog.SetChecked(IDC_UPDATE_INDEX, true);

    dialog.Click(IDC_SCAN);
    ASSERT_TRUE(Answer(WaitForWindow(dialog.Thread(), L"First Filename"), IDYES));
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

} // namespace
} // namespace vellory::test
