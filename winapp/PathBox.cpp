#include "winapp/PathBox.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace vellory {

namespace {

const wchar_t kPathBoxProperty[] = L"Vellory.PathBox";

// The chooser preselects the folder the field names, made absolute against the current
// directory; a UNC path (two leading backslashes) and an empty field preselect nothing, since
// the chooser would wait on the network for a server that may not answer.
std::wstring FolderToPreselect(const std::wstring& text) {
    if (text.empty() || text.rfind(L"\\\\", 0) == 0) {
        return {};
    }
    const DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(text.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return {};
    }
    full.resize(written);
    return full;
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

} // namespace

PathBox::~PathBox() {
    if (edit_ != nullptr && ::IsWindow(edit_)) {
        ::SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc_));
        ::RemovePropW(edit_, kPathBoxProperty);
    }
}

bool PathBox::Attach(HWND edit) {
    if (edit == nullptr || edit_ != nullptr || ::GetPropW(edit, kPathBoxProperty) != nullptr) {
        return false;
    }
    edit_ = edit;
    ::SetPropW(edit_, kPathBoxProperty, this);
    editProc_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PathBox::EditProc)));
    // The edit control paints its whole client area; the button inside it is spared.
    ::SetWindowLongPtrW(edit_, GWL_STYLE, ::GetWindowLongPtrW(edit_, GWL_STYLE) | WS_CLIPCHILDREN);
    // Not a tab stop: Tab moves from the field to the next field, and the keyboard reaches the
    // chooser by Ctrl+.
    button_ = ::CreateWindowExW(
        0, L"BUTTON", L"...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, edit_,
        reinterpret_cast<HMENU>(kBrowseButtonId),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(edit_, GWLP_HINSTANCE)), nullptr);
    ::SendMessageW(button_, WM_SETFONT, ::SendMessageW(edit_, WM_GETFONT, 0, 0), FALSE);
    PlaceButton();
    return true;
}

void PathBox::PlaceButton() {
    RECT client;
    ::GetClientRect(edit_, &client);
    // As wide as the field is high, less a little: room for the three dots at any font.
    const int height = client.bottom - client.top;
    const int width = height + height / 2;
    ::MoveWindow(button_, client.right - width, 0, width, height, TRUE);
    // Typed text stops short of the button instead of running under it.
    ::SendMessageW(edit_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width + 1));
}

LRESULT CALLBACK PathBox::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* box = static_cast<PathBox*>(::GetPropW(edit, kPathBoxProperty));
    return box->Handle(message, wParam, lParam);
}

LRESULT PathBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kBrowseButtonId && HIWORD(wParam) == BN_CLICKED) {
            Browse();
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if ((wParam == VK_OEM_PERIOD || wParam == VK_DECIMAL) && ::GetKeyState(VK_CONTROL) < 0) {
            Browse();
            return 0;
        }
        break;
    case WM_SETFOCUS: {
        const LRESULT result = ::CallWindowProcW(editProc_, edit_, message, wParam, lParam);
        ::SendMessageW(edit_, EM_SETSEL, 0, -1);
        return result;
    }
    case WM_SIZE:
    case WM_SETFONT: {
        const LRESULT result = ::CallWindowProcW(editProc_, edit_, message, wParam, lParam);
        if (message == WM_SETFONT) {
            ::SendMessageW(button_, WM_SETFONT, wParam, lParam);
        }
        PlaceButton();
        return result;
    }
    default:
        break;
    }
    return ::CallWindowProcW(editProc_, edit_, message, wParam, lParam);
}

int CALLBACK PathBox::ChooserProc(HWND chooser, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data != 0) {
        ::SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, data);
    }
    return 0;
}

void PathBox::Browse() {
    // The chooser's shell objects want COM on this thread; a thread that has it already keeps it.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring preselect = FolderToPreselect(WindowText(edit_));

    BROWSEINFOW info{};
    info.hwndOwner = ::GetAncestor(edit_, GA_ROOT);
    info.pidlRoot = nullptr; // the desktop
    info.lpszTitle = nullptr;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = &PathBox::ChooserProc;
    info.lParam = preselect.empty() ? 0 : reinterpret_cast<LPARAM>(preselect.c_str());
    if (PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info)) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(chosen, path)) {
            ::SetWindowTextW(edit_, path);
        }
        ::CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    // Through the dialog manager, which moves the default button's mark with the focus.
    ::SendMessageW(::GetParent(edit_), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit_), TRUE);
}

} // namespace vellory
