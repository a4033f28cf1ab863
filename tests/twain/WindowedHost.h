#pragma once

#include "tests/support/ScriptedHost.h"

#include <windows.h>

namespace vellory::test {

// A batch host with a real top-level window as the owner, as the dialog's HWND is.
class WindowedHost : public ScriptedHost {
public:
    WindowedHost()
        : window_(CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr)) {}
    ~WindowedHost() override { DestroyWindow(window_); }
    WindowedHost(const WindowedHost&) = delete;
    WindowedHost& operator=(const WindowedHost&) = delete;

    OwnerWindow Window() override { return window_; }

private:
    HWND window_;
};

} // namespace vellory::test
