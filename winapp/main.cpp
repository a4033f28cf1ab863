// First: the ids headers must come before <windows.h>, which the scanner library's may bring.
#include "winapp/Win32.h"

#include "twain/TwainScannerLibrary.h"
#include "winapp/CScanApp.h"
#include "winapp/ThreadDpi.h"

// The scanner library lives in this scope: the source manager is closed with it, before the
// process's static destruction.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vellory::HoldProcessDpiAwareness();
    vellory::TwainScannerLibrary library;
    vellory::CScanApp app(library);
    app.InitInstance();
    return 0;
}
