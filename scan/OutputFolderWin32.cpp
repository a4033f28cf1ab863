/*
 * Tells whether a folder is missing and creates it with its missing parents through the
 * wide-character Windows calls. Create trims trailing separators, then Make works upward until a
 * parent can be made and creates the rest on the way back. Failures travel as Windows error codes
 * and become text only in Create.
 */
#include "scan/OutputFolder.h"

#include "files/Paths.h"
#include "files/Win32Edge.h"

#include <windows.h>

namespace vellory {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A folder named with trailing separators is the same folder; a root ("C:\", "\") keeps its
// one.
std::string WithoutTrailingSeparators(std::string folder) {
    // "C:\scans\\" becomes "C:\scans", while "C:\" stops at the colon: "C:" would mean the current
    // folder of that drive.
    while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    return folder;
}

// ERROR_SUCCESS when the folder is there (made now or found as a folder).
DWORD Make(const std::string& folder) {
    const std::wstring path = Widen(folder);
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
        return ERROR_SUCCESS;
    }
    DWORD error = ::GetLastError();
    // CreateDirectoryW makes one level only and gives this error when a folder above is missing.
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::string parent = WithoutTrailingSeparators(SplitPath(folder).folder);
        // Nothing is left to split off, so going on would recurse without end.
        if (parent == folder) {
            return error;
        }
        if (const DWORD above = Make(parent); above != ERROR_SUCCESS) {
            return above;
        }
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            return ERROR_SUCCESS;
        }
        error = ::GetLastError();
    }
    // Another program may have made the folder meanwhile, which counts as success; a file of that
    // name does not.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? ERROR_SUCCESS
                   : ERROR_DIRECTORY;
    }
    return error;
}

} // namespace

bool OutputFolder::IsMissing(const std::string& folder) {
    if (::GetFileAttributesW(Widen(folder).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = ::GetLastError();
    // The first code means the last part is absent, the second a folder above it. Other errors,
    // such as access denied, do not count as missing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

Result<void> OutputFolder::Create(const std::string& folder) {
    if (const DWORD error = Make(WithoutTrailingSeparators(folder)); error != ERROR_SUCCESS) {
        return Failure{Win32ErrorText(error)};
    }
    return {};
}

} // namespace vellory
