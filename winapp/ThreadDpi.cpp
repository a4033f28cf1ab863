#include "winapp/ThreadDpi.h"

#include <windows.h>

namespace vellory {

void HoldProcessDpiAwareness() {
    // Looked up at run time: both calls are newer than the oldest Windows the program runs on.
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return;
    }
    const auto get = reinterpret_cast<GetContext>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto set = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    if (get != nullptr && set != nullptr) {
        set(get());
    }
}

} // namespace vellory
