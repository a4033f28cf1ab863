#pragma once

#include "winapp/Win32.h"

#include <string>

namespace vellory {

// A modal dialog built from a template in the program's resources. The static dialog procedure
// finds the object through the pointer DialogBoxParamW carried to WM_INITDIALOG and routes
// messages to the virtual handlers below; what no handler takes goes to the dialog manager.
class Dialog {
public:
    explicit Dialog(int templateId);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the dialog over `owner` and runs it until EndDialog; the result EndDialog was
    // given, or -1 when the dialog could not be created.
    INT_PTR DoModal(HWND owner = nullptr);
    // The dialog's window while it exists, else null.
    HWND Handle() const { return window_; }

    // The module whose resources hold the templates, the icon and the strings.
    static HINSTANCE Module();

protected:
    // True: the dialog manager puts the focus on the first tab stop.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Commands 1 and 2 (Enter where no default button takes it, Escape and the close box).
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Every other command; true when it was handled.
    virtual bool OnCommand(int /*id*/, int /*notification*/) { return false; }
    // Every other message; true when handled, with `result` the message's result.
    virtual bool OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                           LRESULT& /*result*/) {
        return false;
    }

    void EndDialog(INT_PTR result);
    HWND Item(int id) const;
    // A control's text, UTF-16 made UTF-8.
    std::string ItemText(int id) const;
    void SetItemText(int id, const std::string& text);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Route(UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    HWND window_ = nullptr;
};

} // namespace vellory
