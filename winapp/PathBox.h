#pragma once

#include "winapp/Win32.h"

namespace vellory {

// The output-directory field: an edit control of the template, subclassed to draw a small
// browse button ("...") inside its border at its right end. The button, or Ctrl with the period
// key of the main keyboard or of the keypad, opens the system's folder chooser on the folder
// the field names; a chosen folder replaces the text, and the field then takes the focus.
// Whenever the field takes the focus its whole text is selected. The text is otherwise an edit
// control's: taken as typed, never checked.
class PathBox {
public:
    PathBox() = default;
    ~PathBox();
    PathBox(const PathBox&) = delete;
    PathBox& operator=(const PathBox&) = delete;

    // Takes over the edit control; false when it is no window or already taken.
    bool Attach(HWND edit);
    HWND Handle() const { return edit_; }
    HWND BrowseButton() const { return button_; }

    // Opens the folder chooser as the button does.
    void Browse();

    // The id of the browse button, a child of the edit control.
    static constexpr int kBrowseButtonId = 1;

private:
    static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void PlaceButton();
    static int CALLBACK ChooserProc(HWND chooser, UINT message, LPARAM lParam, LPARAM data);

    HWND edit_ = nullptr;
    HWND button_ = nullptr;
    WNDPROC editProc_ = nullptr;
};

} // namespace vellory
