/*
 * Drives the main dialog from outside, as a user would, and checks what its controls, files and
 * stored settings show afterwards. The dialog has a thread of its own, so commands that open a
 * modal window are posted, and the tests wait for a visible effect before they read the result.
 * The fake scanner library supplies the pages, and settings pass from one dialog to the next only
 * through the registry, which the fixture clears around each test.
 */
#include "tests/winapp/RunningDialog.h"

#include "files/Win32Edge.h"
#include "tests/desktop/Template102.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/TempDir.h"
#include "tests/tiff/TiffReadBack.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellory::test {
namespace {

// Every dialog loads the stored settings when it starts: each case begins without them.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveStoredSettings(); }
    void TearDown() override { RemoveStoredSettings(); }

    // The results are ignored: a key that is not there is just the state wanted.
    static void RemoveStoredSettings() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, RegistryValueStore::kKeyPath);
    }

    // As a fixture member it outlives the dialogs that a test body creates with it.
    FakeScannerLibrary library_;
};

// As the dialog manager places a control: its position and its size each converted.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    // The size travels in the right and bottom slots, so it is rounded apart from the position.
    // With a horizontal base unit of 6 pixels, x 5 and cx 5 become 8 + 8 = 16, while converting
    // the edge 10 in one go would give 15.
    RECT rect{x, y, cx, cy};
    ::MapDialogRect(dialog, &rect);
    return {rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom};
}

struct OtherWindowSearch {
    HWND dialog;
    HWND found = nullptr;
};

// A named CALLBACK rather than a lambda: a lambda converts only to a pointer to a function of the
// default calling convention, and on 32-bit Windows the enumeration calls back with __stdcall.
BOOL CALLBACK MatchOtherWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<OtherWindowSearch*>(data);
    // Asking for an OK button as well passes over visible helper windows that are no dialogs.
    if (window != search->dialog && ::IsWindowVisible(window) &&
        ::GetDlgItem(window, IDOK) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible window of the dialog's thread other than the dialog: the chooser it opened.
HWND WaitForOtherWindow(DWORD thread, HWND dialog) {
    // Kept outside the lambda so that the window found by the last poll survives it; still null if
    // the wait ends without one.
    OtherWindowSearch search{dialog};
    WaitUntil([&] {
        ::EnumThreadWindows(thread, &MatchOtherWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// The control's rectangle in the dialog's client coordinates, which is where DialogUnits puts its
// result too. The two corners are converted together as two points.
RECT PlaceInDialog(HWND dialog, HWND control) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// GetFocus sees only the calling thread's own windows, so the dialog's thread is asked through its
// GUI state. cbSize must be filled in first or the call fails, and a failed call gives null, as
// does a thread without focus.
HWND Focus(DWORD thread) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof(gui);
    return ::GetGUIThreadInfo(thread, &gui) ? gui.hwndFocus : nullptr;
}

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

using Template = Template102;

// The window class a control of the template is made of, and the style bits it must carry.
struct WindowOf {
    const wchar_t* className;
    LONG style;
};

// The bits are a minimum and not the whole style: the caller checks that each of them is set and
// accepts others beside them.
WindowOf WindowFor(Template::Kind kind) {
    switch (kind) {
    case Template::Kind::Edit:
        return {L"Edit", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL};
    case Template::Kind::Button:
        return {L"Button", WS_TABSTOP};
    case Template::Kind::DefaultButton:
        return {L"Button", WS_TABSTOP | BS_DEFPUSHBUTTON};
    case Template::Kind::CheckBox:
        return {L"Button", WS_TABSTOP | BS_AUTOCHECKBOX};
    case Template::Kind::ListBox:
        // The list box drops WS_VSCROLL while nothing scrolls.
        return {L"ListBox", WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT};
    case Template::Kind::Static:
        return {L"Static", WS_GROUP};
    case Template::Kind::GroupBox:
        return {L"Button", BS_GROUPBOX};
    }
    // Reached only by a kind without a case; the empty class name then fails the caller's
    // comparison.
    return {L"", 0};
}

// The walk over the child windows and the walk over the template's table go in step, so a control
// that is missing, added or out of order shows up at the first place where the two differ.
TEST_F(MainDialogTest, ControlsStandWhereTemplate102PutsThemAndTabInItsOrder) {
    RunningDialog dialog(library_);
    const HWND window = dialog.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowText(window), L"Vellory");
    EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    // The dialog manager creates controls in template order, and GW_CHILD followed by GW_HWNDNEXT
    // visits them in that order.
    HWND child = ::GetWindow(window, GW_CHILD);
    for (const Template::Control& expected : Template::kControls) {
        SCOPED_TRACE(expected.name);
        // An assertion and not an expectation, since the checks below need a real window.
        ASSERT_NE(child, nullptr);
        const WindowOf made = WindowFor(expected.kind);
        EXPECT_EQ(_wcsicmp(ClassName(child).c_str(), made.className), 0) << ClassName(child);
        EXPECT_EQ(::GetDlgCtrlID(child), expected.id);
        EXPECT_EQ(WindowText(child), Widen(expected.text));
        const RECT want = DialogUnits(window, expected.x, expected.y, expected.cx, expected.cy);
        const RECT got = PlaceInDialog(window, child);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
        const LONG style = static_cast<LONG>(::GetWindowLongPtrW(child, GWL_STYLE));
        // The dialog manager draws a template's WS_BORDER as a sunken edge.
        const LONG edge =
            ::GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE ? WS_BORDER : 0;
        // A border counts whether it is still a style bit or has become the sunken edge, so either
        // form satisfies the table's WS_BORDER.
        EXPECT_EQ((style | edge) & made.style, made.style);
        EXPECT_TRUE(style & WS_VISIBLE);
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "a control the template does not have";

    // Ten tab stops and then the first again, which shows that tabbing wraps round without meeting
    // another stop.
    const int tabOrder[] = {
        IDC_OUTPUT_DIRECTORY, IDC_FILENAME_PRINTF, IDC_BEGINNING_INDEX, IDC_SELECT_SOURCE, IDC_SCAN,
        IDC_UPDATE_INDEX,     IDC_SAVE_SETTINGS,   IDC_REMOVE_SETTINGS, IDC_FILE_LIST,     IDCANCEL,
        IDC_OUTPUT_DIRECTORY};
    HWND stop = ::GetNextDlgTabItem(window, nullptr, FALSE);
    for (int id : tabOrder) {
        EXPECT_EQ(::GetDlgCtrlID(stop), id);
        stop = ::GetNextDlgTabItem(window, stop, FALSE);
    }

    // Scan, the later of the two buttons with the default style, is the default button.
    const LRESULT defaultId = ::SendMessageW(window, DM_GETDEFID, 0, 0);
    // The reply holds two values: the high word says whether there is a default button, the low
    // word gives its id.
    EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defaultId), IDC_SCAN);

    // The first tab stop has the focus, its (empty) text selected.
    EXPECT_EQ(Focus(dialog.Thread()), dialog.Item(IDC_OUTPUT_DIRECTORY));
    EXPECT_FALSE(dialog.Checked(IDC_SAVE_SETTINGS));
    EXPECT_FALSE(dialog.Checked(IDC_UPDATE_INDEX));
}

// The parameter is the WM_SYSCOMMAND value that is posted to the dialog.
class SystemMenuTest : public MainDialogTest, public ::testing::WithParamInterface<WPARAM> {};

TEST_P(SystemMenuTest, EndsWithTheAboutItemWhoseCommandsOpenTheAboutBox) {
    RunningDialog dialog(library_);
    const HWND window = dialog.Window();
    ASSERT_NE(window, nullptr);

    // FALSE asks for the window's present menu; TRUE would put the standard one back and lose the
    // added item.
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = ::GetMenuItemCount(menu);
    // Guards the index count - 2 of the separator below.
    ASSERT_GE(count, 2);
    EXPECT_TRUE(::GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
    wchar_t item[64] = {};
    ::GetMenuStringW(menu, count - 1, item, 64, MF_BYPOSITION);
    EXPECT_STREQ(item, L"&About vellory...");

    ::PostMessageW(window, WM_SYSCOMMAND, GetParam(), 0);
    // The command was posted, since the box is modal: a sent message would not return before the
    // box was closed, and this thread is the one that closes it.
    const HWND about = WaitForWindow(dialog.Thread(), L"About vellory");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(::GetWindow(about, GW_OWNER), window);
    const HWND ok = ::GetDlgItem(about, IDOK);
    ASSERT_NE(ok, nullptr);
    const RECT want = DialogUnits(about, 178, 7, 50, 14);
    const RECT got = PlaceInDialog(about, ok);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    // The box is expected to have its icon as the first child and the version text right after it.
    HWND icon = ::GetWindow(about, GW_CHILD);
    EXPECT_NE(::SendMessageW(icon, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(WindowText(::GetWindow(icon, GW_HWNDNEXT)), L"Vellory v1.0");
    EXPECT_TRUE(Answer(about, IDOK));
    EXPECT_TRUE(::IsWindow(window));
}

// The system uses the low four bits of a WM_SYSCOMMAND value for itself, so they have to be masked
// before comparing: 0x1F & 0xFFF0 is 0x10, and both values must open the box.
INSTANTIATE_TEST_SUITE_P(AboutCommands, SystemMenuTest,
                         ::testing::Values(WPARAM{0x10}, WPARAM{0x1F}));

TEST_F(MainDialogTest, TheMinimisedDialogIsDraggedByItsIcon) {
    RunningDialog dialog(library_);
    const HWND window = dialog.Window();
    ASSERT_NE(window, nullptr);
    const LRESULT big = ::SendMessageW(window, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(big, 0);
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
    // The drag icon must be the same handle as the large icon, not merely some icon.
    EXPECT_EQ(::SendMessageW(window, WM_QUERYDRAGICON, 0, 0), big);
}

// The ways of leaving the dialog: each arrives at its cancel command, which saves.
enum class Leave { Exit, Escape, CloseBox };

class LeavingTest : public MainDialogTest, public ::testing::WithParamInterface<Leave> {};

TEST_P(LeavingTest, SettingsSavedOnLeavingComeBackAtTheNextStart) {
    {
        // The block destroys the first dialog before the second exists, so what the second shows
        // can have come only from the store.
        RunningDialog first(library_);
        ASSERT_NE(first.Window(), nullptr);
        EXPECT_EQ(first.Text(IDC_OUTPUT_DIRECTORY), L"");
        first.SetText(IDC_OUTPUT_DIRECTORY, L"C:\\Scans\\M\u00e4rz");
        first.SetText(IDC_FILENAME_PRINTF, L"page%03d.tif");
        // Text that is no plain number shows that the field is stored as typed and not as a parsed
        // value.
        first.SetText(IDC_BEGINNING_INDEX, L"12abc");
        first.SetChecked(IDC_UPDATE_INDEX, true);
        first.SetChecked(IDC_SAVE_SETTINGS, true);
        switch (GetParam()) {
        case Leave::Exit:
            first.Click(IDCANCEL);
            break;
        case Leave::Escape:
            // The key goes to an edit field and not to the Exit button, so Escape has to work from
            // wherever the focus is.
            first.PressKey(IDC_FILENAME_PRINTF, VK_ESCAPE);
            break;
        case Leave::CloseBox:
            ::PostMessageW(first.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        // The save belongs to leaving, so the next dialog may start only once this one is gone.
        ASSERT_TRUE(first.WaitClosed());
    }
    RunningDialog second(library_);
    ASSERT_NE(second.Window(), nullptr);
    EXPECT_EQ(second.Text(IDC_OUTPUT_DIRECTORY), L"C:\\Scans\\M\u00e4rz");
    EXPECT_EQ(second.Text(IDC_FILENAME_PRINTF), L"page%03d.tif");
    EXPECT_EQ(second.Text(IDC_BEGINNING_INDEX), L"12abc");
    EXPECT_TRUE(second.Checked(IDC_UPDATE_INDEX));
    EXPECT_TRUE(second.Checked(IDC_SAVE_SETTINGS));
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTest,
                         ::testing::Values(Leave::Exit, Leave::Escape, Leave::CloseBox));

// Three starts: the first stores settings, the second loads and removes them, the third must come
// up empty.
TEST_F(MainDialogTest, AfterRemoveStoredSettingsTheNextStartLoadsNothing) {
    {
        RunningDialog first(library_);
        ASSERT_NE(first.Window(), nullptr);
        first.SetText(IDC_FILENAME_PRINTF, L"page%03d.tif");
        first.SetChecked(IDC_SAVE_SETTINGS, true);
        first.Click(IDCANCEL);
        ASSERT_TRUE(first.WaitClosed());
    }
    {
        RunningDialog second(library_);
        ASSERT_NE(second.Window(), nullptr);
        // Proves that the first run did store something; without it the test could pass with
        // nothing to remove.
        ASSERT_TRUE(second.Checked(IDC_SAVE_SETTINGS));
        second.Click(IDC_REMOVE_SETTINGS);
        // The removal also clears the check box, and this is the sign that it is done. With the
        // box cleared, leaving must not store the settings again, though the fields still hold
        // text.
        ASSERT_TRUE(WaitUntil([&] { return !second.Checked(IDC_SAVE_SETTINGS); }));
        EXPECT_EQ(second.Text(IDC_FILENAME_PRINTF), L"page%03d.tif");
        second.Click(IDCANCEL);
        ASSERT_TRUE(second.WaitClosed());
    }
    RunningDialog third(library_);
    ASSERT_NE(third.Window(), nullptr);
    EXPECT_EQ(third.Text(IDC_FILENAME_PRINTF), L"");
    EXPECT_FALSE(third.Checked(IDC_SAVE_SETTINGS));
}

// Records whether Exit was enabled while the scanner was asked for each image.
class ExitWatchingLibrary : public FakeScannerLibrary {
public:
    ImageHandle AcquireImage(OwnerWindow owner) override {
        // Noted before the base class answers, so the call that finds no further image leaves an
        // entry too.
        exitEnabled.push_back(::IsWindowEnabled(::GetDlgItem(static_cast<HWND>(owner), IDCANCEL)));
        return FakeScannerLibrary::AcquireImage(owner);
    }
    std::vector<BOOL> exitEnabled;
};

// Follows one batch from the Enter key to the files on disk, then runs a second in the same dialog
// to see what carries over: the list and the count of images do, while the index starts from
// whatever the field says.
TEST_F(MainDialogTest, EnterRunsAWholeBatchThatWritesListsAndCountsItsPages) {
    TempDir folder;
    ExitWatchingLibrary library;
    library.Deliver({.depth = 24, .rowBytes = 32});
    library.Deliver({.width = 12, .height = 5, .depth = 8, .rowBytes = 12});
    // Row sizes are multiples of four bytes, as in a Windows bitmap: 9 pixels of 1 bit need 2
    // bytes and take 4, while the 12 grey pixels above fill their 12 exactly.
    library.Deliver({.width = 9, .height = 3, .depth = 1, .rowBytes = 4});
    RunningDialog dialog(library);
    ASSERT_NE(dialog.Window(), nullptr);
    const std::wstring folderText = Widen(folder.Path());
    dialog.SetText(IDC_OUTPUT_DIRECTORY, folderText);
    dialog.SetText(IDC_FILENAME_PRINTF, L"page%03d.tif");
    // Starting at 9 makes the three pages 009, 010 and 011, so the padding is tested across a
    // change in the number of digits.
    dialog.SetText(IDC_BEGINNING_INDEX, L"9");
    dialog.SetChecked(IDC_UPDATE_INDEX, true);

    // Enter in a field must set off the default button, which is Scan.
    dialog.PressKey(IDC_BEGINNING_INDEX, VK_RETURN);
    const HWND first = WaitForQuestion(dialog.Thread(), BatchQuestion::Id::FirstFilename);
    ASSERT_NE(first, nullptr);
    // 0xFFFF is the id of the control that holds the question's text; the full path in it shows
    // folder, pattern and index already joined.
    EXPECT_NE(WindowText(::GetDlgItem(first, 0xFFFF)).find(folderText + L"\\page009.tif"),
              std::wstring::npos);
    ASSERT_TRUE(Answer(first, IDYES));
    // The batch runs on the dialog's thread, so the test waits for the index to reach 9 + 3 = 12
    // before it reads the other fields.
    ASSERT_TRUE(WaitUntil([&] { return dialog.Text(IDC_BEGINNING_INDEX) == L"12"; }));

    EXPECT_EQ(dialog.Text(IDC_IMAGES_WRITTEN), L"Images written: 3.");
    EXPECT_EQ(dialog.Text(IDC_STATUS), L"Status: idling...");
    EXPECT_TRUE(::IsWindowEnabled(dialog.Item(IDCANCEL)));
    // Sorted as the list box sorts, not in the order written.
    EXPECT_EQ(dialog.FileList(),
              (std::vector<std::wstring>{L"page009.tif", L"page010.tif", L"page011.tif"}));
    // Four entries for three pages: the fourth request is the one that finds no more images. Exit
    // is disabled in all of them and enabled again by now.
    EXPECT_EQ(library.exitEnabled, (std::vector<BOOL>{FALSE, FALSE, FALSE, FALSE}));
    for (OwnerWindow owner : library.Owners()) {
        EXPECT_EQ(owner, dialog.Window());
    }
    // The second page delivered has the second name, and its 12 by 5 size tells it from the
    // others.
    const TiffReadBack grey = TiffReadBack::Read(folder.File("page010.tif"));
    EXPECT_EQ(grey.width, 12u);
    EXPECT_EQ(grey.length, 5u);
    EXPECT_EQ(grey.bitsPerSample, 8);
    EXPECT_EQ(TiffReadBack::Read(folder.File("page011.tif")).bitsPerSample, 1);

    // A second batch counts on and lists among the first's names; an existing name is asked
    // about first.
    library.Deliver({.depth = 24, .rowBytes = 32});
    dialog.SetText(IDC_BEGINNING_INDEX, L"1");
    dialog.Click(IDC_SCAN);
    ASSERT_TRUE(Answer(WaitForQuestion(dialog.Thread(), BatchQuestion::Id::FirstFilename), IDYES));
    ASSERT_TRUE(WaitUntil([&] { return dialog.Text(IDC_BEGINNING_INDEX) == L"2"; }));
    // 3 from the first batch and 1 from this one.
    EXPECT_EQ(dialog.Text(IDC_IMAGES_WRITTEN), L"Images written: 4.");
    EXPECT_EQ(dialog.FileList(), (std::vector<std::wstring>{L"page001.tif", L"page009.tif",
                                                            L"page010.tif", L"page011.tif"}));
}

// A folder the chooser's tree shows: the temporary folder lies under the hidden AppData, which
// the tree leaves out, so a preselection there finds nothing to select.
class VisibleFolder {
public:
    VisibleFolder() {
        wchar_t profile[MAX_PATH] = {};
        ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
        // The process id keeps test runs going on at the same time out of each other's folders.
        path_ = std::filesystem::path(profile) / L"Documents" /
                (L"vellory-chooser-" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(path_);
    }
    ~VisibleFolder() {
        std::error_code ignored;
        // The overload with an error code is used because an exception must not leave a
        // destructor; a folder that cannot be removed stays behind.
        std::filesystem::remove_all(path_, ignored);
    }
    std::wstring Path() const { return path_.wstring(); }

private:
    std::filesystem::path path_;
};

TEST_F(MainDialogTest, TheBrowseButtonOpensTheFolderChooserOnTheFieldsFolder) {
    VisibleFolder folder;
    RunningDialog dialog(library_);
    ASSERT_NE(dialog.Window(), nullptr);
    const HWND field = dialog.Item(IDC_OUTPUT_DIRECTORY);
    // The button is a child of the edit field and not of the dialog, so it is looked for there.
    const HWND browse = ::FindWindowExW(field, nullptr, L"Button", L"...");
    ASSERT_NE(browse, nullptr);
    // Inside the field's border, at its right end.
    RECT fieldRect;
    RECT buttonRect;
    ::GetClientRect(field, &fieldRect);
    ::GetWindowRect(browse, &buttonRect);
    ::MapWindowPoints(nullptr, field, reinterpret_cast<POINT*>(&buttonRect), 2);
    // Both rectangles are in the field's client coordinates by now, so the edges can be compared
    // directly.
    EXPECT_EQ(buttonRect.right, fieldRect.right);
    EXPECT_EQ(buttonRect.top, fieldRect.top);

    const std::wstring folderText = folder.Path();
    dialog.SetText(IDC_OUTPUT_DIRECTORY, folderText);
    ::PostMessageW(browse, BM_CLICK, 0, 0);
    // The click was posted because the chooser is modal: sent, it would hold this thread until
    // somebody closed the chooser.
    HWND chooser = WaitForOtherWindow(dialog.Thread(), dialog.Window());
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(dialog.Window())) << "the chooser is modal";
    // Confirmed, the preselected folder comes back as the shell names it.
    ASSERT_TRUE(Answer(chooser, IDOK));
    // The dialog is enabled again once the chooser has ended; read earlier, the field might still
    // hold the old text.
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog.Window()) != FALSE; }));
    const std::wstring chosen = dialog.Text(IDC_OUTPUT_DIRECTORY);
    // Compared as folders on disk and not as strings, so a different spelling of the same path
    // passes.
    EXPECT_TRUE(std::filesystem::equivalent(chosen, folderText)) << Narrow(chosen);
    EXPECT_EQ(Focus(dialog.Thread()), field);

    // Cancelled, the text stays as typed.
    dialog.SetText(IDC_OUTPUT_DIRECTORY, L"relative\\not there\\");
    ::PostMessageW(browse, BM_CLICK, 0, 0);
    chooser = WaitForOtherWindow(dialog.Thread(), dialog.Window());
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(Answer(chooser, IDCANCEL));
    // The chooser opens even for a path that does not exist, and cancelling keeps the trailing
    // backslash too.
    EXPECT_EQ(dialog.Text(IDC_OUTPUT_DIRECTORY), L"relative\\not there\\");
}

} // namespace
} // namespace vellory::test
