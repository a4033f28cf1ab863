#include "files/ConfigFolder.h"

#include "files/Win32Edge.h"

#include <cstdlib>
#include <shlobj.h>
#include <windows.h>

namespace vellory {

namespace {

bool IsAbsolute(const wchar_t* path) {
    if (path == nullptr) {
        return false;
    }
    const bool drive =
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

} // namespace

// Windows' counterpart of ~/.config is the user's roaming application data folder: %APPDATA%
// where it is an absolute path (as the XDG rules take $XDG_CONFIG_HOME), else the folder the
// shell knows for it.
std::string UserConfigFolder() {
    if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); IsAbsolute(appData)) {
        return Narrow(appData);
    }
    PWSTR known = nullptr;
    std::string folder;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) {
        folder = Narrow(known);
    }
    ::CoTaskMemFree(known);
    return folder;
}

} // namespace vellory
