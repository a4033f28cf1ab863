#pragma once

#include "winapp/Win32.h"

#include "scan/BatchQuestion.h"
#include "settings/RegistryValueStore.h"
#include "settings/SettingsStore.h"

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vellory {
class ScannerLibrary;
}

namespace vellory::test {

// The main dialog as the program runs it (modal, with the registry store), on a thread of its
// own, so that the test's thread can drive it as a user would: window messages, clicks on its
// buttons and on the message boxes it shows.
class RunningDialog {
public:
    explicit RunningDialog(ScannerLibrary& library);
    // Closes the dialog if it is still open (as Exit does), and waits for its thread.
    ~RunningDialog();
    RunningDialog(const RunningDialog&) = delete;
    RunningDialog& operator=(const RunningDialog&) = delete;

    HWND Window() const { return window_; }
    HWND Item(int id) const { return ::GetDlgItem(window_, id); }
    DWORD Thread() const { return threadId_; }

    std::wstring Text(int id) const;
    void SetText(int id, const std::wstring& text) const;
    bool Checked(int id) const;
    void SetChecked(int id, bool checked) const;
    std::vector<std::wstring> FileList() const;

    // Presses a button without waiting for what it starts (a batch, a box).
    void Click(int id) const;
    // A key pressed in a control, through the dialog's message loop.
    void PressKey(int id, WPARAM key) const;

    // Waits for the dialog's thread to end (the dialog has closed); false after the timeout.
    bool WaitClosed();

private:
    ScannerLibrary& library_;
    RegistryValueStore values_;
    SettingsStore settings_{values_};
    std::promise<HWND> shown_;
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// A top-level window of `thread` with this caption, waited for until it is visible; null after
// the timeout.
HWND WaitForWindow(DWORD thread, const std::wstring& caption);
// The message box of `thread` that asks the batch's question of this id, by the caption the
// batch gives it; null after the timeout.
HWND WaitForQuestion(DWORD thread, BatchQuestion::Id id);
// Waits until `done` holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& done);
std::wstring WindowText(HWND window);
// Clicks a button of a message box or dialog, and waits for the window to go.
bool Answer(HWND box, int button);

} // namespace vellory::test
