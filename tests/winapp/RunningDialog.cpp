/*
 * Runs the scan dialog's modal loop on a second thread and passes its window handle to the test's
 * thread through a promise. The constructor blocks until that handle arrives, and the other
 * members then reach the dialog through window calls. Control state is read and set with sent
 * messages, which return once the dialog's thread has handled them. Clicks, keys and closing are
 * posted, because they may open a modal box that the same test has to answer, so a test follows
 * them with one of the polling waits.
 */
#include "tests/winapp/RunningDialog.h"

#include "files/Win32Edge.h"
#include "winapp/CScanDlg.h"
#include "winapp/ThreadDpi.h"

#include <chrono>
#include <functional>

namespace vellory::test {

namespace {

using namespace std::chrono_literals;

// Wine starts slowly on a loaded machine; a dialog that never comes fails the test here.
constexpr auto kTimeout = 30s;

// Tells the test the dialog's window once it is initialised.
class ShownScanDlg : public CScanDlg {
public:
    ShownScanDlg(ScannerLibrary& library, SettingsStore& settings, std::promise<HWND>& shown)
        : CScanDlg(library, settings), shown_(shown) {}

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CScanDlg::OnInitDialog();
        // Comes after the base class's initialisation, so the waiting test never drives a
        // half-built dialog.
        shown_.set_value(Handle());
        return result;
    }

private:
    std::promise<HWND>& shown_;
};

struct WindowSearch {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (::IsWindowVisible(window) && WindowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

RunningDialog::RunningDialog(ScannerLibrary& library) : library_(library) {
    std::future<HWND> shown = shown_.get_future();
    thread_ = std::thread([this] {
        // As vellory.exe's main thread does before its first window.
        HoldProcessDpiAwareness();
        ShownScanDlg dialog(library_, settings_, shown_);
        dialog.DoModal();
    });
    // After a timeout window_ stays null, so tests check Window() before anything else.
    if (shown.wait_for(kTimeout) == std::future_status::ready) {
        window_ = shown.get();
        threadId_ = ::GetWindowThreadProcessId(window_, nullptr);
    }
}

RunningDialog::~RunningDialog() {
    // WaitClosed may have joined the thread already, and a second join would throw.
    if (thread_.joinable()) {
        // The dialog has to end itself on its own thread: DestroyWindow fails for another thread's
        // window.
        if (::IsWindow(window_)) {
            ::PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        thread_.join();
    }
}

std::wstring RunningDialog::Text(int id) const {
    return WindowText(Item(id));
}

void RunningDialog::SetText(int id, const std::wstring& text) const {
    ::SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool RunningDialog::Checked(int id) const {
    return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RunningDialog::SetChecked(int id, bool checked) const {
    ::SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::vector<std::wstring> RunningDialog::FileList() const {
    const HWND list = Item(IDC_FILE_LIST);
    std::vector<std::wstring> entries;
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes: "scan01.tif" gives 10,
        // so the buffer holds 11 and is cut back to 10.
        std::wstring entry(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1,
                           L'\0');
        const LRESULT length =
            ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        entries.push_back(entry);
    }
    return entries;
}

void RunningDialog::Click(int id) const {
    ::PostMessageW(Item(id), BM_CLICK, 0, 0);
}

// The 1 is the repeat count; bits 30 and 31 mark a key that was down and is now released.
void RunningDialog::PressKey(int id, WPARAM key) const {
    ::PostMessageW(Item(id), WM_KEYDOWN, key, 1);
    ::PostMessageW(Item(id), WM_KEYUP, key, 1 | (3u << 30));
}

bool RunningDialog::WaitClosed() {
    if (!WaitUntil([this] { return !::IsWindow(window_); })) {
        return false;
    }
    // Joined only once the window is gone, as joining earlier could block past the timeout.
    thread_.join();
    return true;
}

HWND WaitForWindow(DWORD thread, const std::wstring& caption) {
    WindowSearch search{caption};
    WaitUntil([&] {
        ::EnumThreadWindows(thread, &MatchCaption, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

HWND WaitForQuestion(DWORD thread, BatchQuestion::Id id) {
    return WaitForWindow(thread, Widen(BatchQuestion::Caption(id)));
}

bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kTimeout;
    // The condition is tried before the clock, so one that already holds costs no sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::wstring WindowText(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

bool Answer(HWND box, int button) {
    const HWND control = ::GetDlgItem(box, button);
    // A null box gives a null control too, so a wait that timed out can be passed straight in and
    // yields false.
    if (control == nullptr) {
        return false;
    }
    ::PostMessageW(control, BM_CLICK, 0, 0);
    return WaitUntil([box] { return !::IsWindow(box); });
}

} // namespace vellory::test
