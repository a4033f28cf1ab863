/*
 * Plays the person at a modal property sheet from a second thread, because the thread that runs
 * the sheet is busy inside it. Run polls that thread's windows every 50 ms until FindSheet matches
 * one, lets Choose turn the pages for the wanted list entry, presses a button and waits for the
 * sheet to go before the next press. The two threads share only atomics: the results, and a stop
 * flag that the destructor raises before it joins.
 */
#include "tests/twain/WineSourceUser.h"

#include <commctrl.h>
#include <prsht.h>

#include <chrono>
#include <utility>

namespace vellory::test {

namespace {

using namespace std::chrono_literals;

// The sheet is the thread's visible dialog whose OK button Wine renames to "Scan".
BOOL CALLBACK FindSheet(HWND window, LPARAM found) {
    wchar_t text[16] = {};
    const HWND ok = GetDlgItem(window, IDOK);
    if (IsWindowVisible(window) && ok != nullptr && GetWindowTextW(ok, text, 16) > 0 &&
        std::wstring(text) == L"Scan") {
        *reinterpret_cast<HWND*>(found) = window;
        // FALSE ends the enumeration; TRUE goes on to the next window.
        return FALSE;
    }
    return TRUE;
}

struct ListSearch {
    const std::wstring* choice;
    HWND list = nullptr;
    LRESULT index = CB_ERR;
};

BOOL CALLBACK FindList(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ListSearch*>(param);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (std::wstring(className) != L"ComboBox") {
        return TRUE;
    }
    // A start index of -1 searches the list from its first entry; only a whole entry matches,
    // though case is ignored.
    const LRESULT index = SendMessageW(window, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(search->choice->c_str()));
    if (index == CB_ERR) {
        return TRUE;
    }
    search->list = window;
    search->index = index;
    return FALSE;
}

// Selects the choice on whichever page of the sheet has it, as a user's pick does: the page is
// told of the change and sets the source's option.
bool Choose(HWND sheet, const std::wstring& choice) {
    const HWND tabs = PropSheet_GetTabControl(sheet);
    const int pages = tabs != nullptr ? TabCtrl_GetItemCount(tabs) : 1;
    for (int page = 0; page < pages; ++page) {
        // A property page gets its window when it is first shown, so each page is selected before
        // its lists are searched.
        PropSheet_SetCurSel(sheet, nullptr, page);
        const HWND current = PropSheet_GetCurrentPageHwnd(sheet);
        ListSearch search{&choice};
        EnumChildWindows(current, &FindList, reinterpret_cast<LPARAM>(&search));
        if (search.list != nullptr) {
            SendMessageW(search.list, CB_SETCURSEL, static_cast<WPARAM>(search.index), 0);
            // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notification is sent by
            // hand.
            SendMessageW(current, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.list), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(search.list));
            return true;
        }
    }
    return false;
}

} // namespace

// The worker starts inside the initializer list and reads the other members at once, so worker_
// must stay the last member declared.
WineSourceUser::WineSourceUser(DWORD thread, std::wstring choice, std::vector<Press> presses)
    : thread_(thread), choice_(std::move(choice)), presses_(std::move(presses)),
      worker_([this] { Run(); }) {}

WineSourceUser::~WineSourceUser() {
    done_ = true;
    worker_.join();
}

void WineSourceUser::Run() {
    for (const Press press : presses_) {
        HWND sheet = nullptr;
        while (sheet == nullptr) {
            if (done_) {
                return;
            }
            std::this_thread::sleep_for(50ms);
            EnumThreadWindows(thread_, &FindSheet, reinterpret_cast<LPARAM>(&sheet));
        }
        // One miss leaves choiceFound_ false for good; an empty choice never counts as a miss.
        if (!choice_.empty() && !Choose(sheet, choice_)) {
            choiceFound_ = false;
        }
        const int button = press == Press::Scan ? PSBTN_OK : PSBTN_CANCEL;
        PropSheet_PressButton(sheet, button);
        ++answered_;
        // Without this wait the next round could find the same sheet still open and spend a second
        // press on it.
        while (IsWindow(sheet) && !done_) {
            std::this_thread::sleep_for(50ms);
        }
    }
}

} // namespace vellory::test
