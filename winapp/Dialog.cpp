/*
 * Ties a dialog window to its C++ object and turns window messages into virtual calls. DoModal
 * passes the object to DialogProc, which stores it in DWLP_USER at WM_INITDIALOG and removes it at
 * WM_NCDESTROY. In between, Route offers each command or message to the handlers and gives the
 * answer in the form the dialog manager expects.
 */
#include "winapp/Dialog.h"

#include "files/Win32Edge.h"

namespace vellory {

namespace {

// Messages whose result a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

} // namespace

Dialog::Dialog(int templateId) : templateId_(templateId) {}

HINSTANCE Dialog::Module() {
    return ::GetModuleHandleW(nullptr);
}

INT_PTR Dialog::DoModal(HWND owner) {
    const INT_PTR result = ::DialogBoxParamW(Module(), MAKEINTRESOURCEW(templateId_), owner,
                                             &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
    // Reached only after the modal loop, when the window no longer exists or was never created.
    window_ = nullptr;
    return result;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<Dialog*>(lParam);
        // Set before routing, because OnInitDialog already reaches the controls through window_.
        dialog->window_ = window;
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) and after WM_NCDESTROY have no object.
    if (dialog == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->window_ = nullptr;
        return FALSE;
    }
    return dialog->Route(message, wParam, lParam);
}

INT_PTR Dialog::Route(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int notification = HIWORD(wParam);
        // Asked before the OK and Cancel defaults, so a derived class can take those ids itself.
        if (OnCommand(id, notification)) {
            return TRUE;
        }
        // A button's click, a menu or accelerator command, or the dialog manager's own.
        if (notification != BN_CLICKED && lParam != 0) {
            // Other control notifications stop here: EN_CHANGE from an edit control with id 1 must
            // not act as OK. An accelerator has notification 1 but a zero lParam, so it goes on.
            return FALSE;
        }
        if (id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        return FALSE;
    }
    default:
        break;
    }
    LRESULT result = 0;
    if (!OnMessage(message, wParam, lParam, result)) {
        return FALSE;
    }
    // For these messages the dialog manager takes the return value itself as the result, such as a
    // brush or an icon handle.
    if (ReturnsResultDirectly(message)) {
        return static_cast<INT_PTR>(result);
    }
    ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
    return TRUE;
}

void Dialog::EndDialog(INT_PTR result) {
    ::EndDialog(window_, result);
}

HWND Dialog::Item(int id) const {
    return ::GetDlgItem(window_, id);
}

std::string Dialog::ItemText(int id) const {
    const HWND item = Item(id);
    const int length = ::GetWindowTextLengthW(item);
    if (length <= 0) {
        return {};
    }
    // One more than the length, since GetWindowTextW counts the terminator in the size it is
    // given.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(item, text.data(), length + 1);
    // The reported length can exceed the real one, so the text is trimmed to what was copied,
    // which also drops the terminator.
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

void Dialog::SetItemText(int id, const std::string& text) {
    ::SetWindowTextW(Item(id), Widen(text).c_str());
}

} // namespace vellory
