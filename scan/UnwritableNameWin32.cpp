#include "scan/UnwritableName.h"

#include "files/Paths.h"
#include "files/Win32Edge.h"

#include <windows.h>

namespace vellory {

namespace {

// The longest name in a folder that NTFS and FAT take, in UTF-16 units.
constexpr std::size_t kLongestName = 255;

// What the write test's exclusive create fails with when no name in that folder could be
// created: the folder is missing or no folder, may not be written, is on a write-protected
// medium, or the path is too long (a larger index only makes it longer) or holds characters no
// name may have.
bool BlocksTheFolder(DWORD error) {
    switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
        return true;
    default:
        return false;
    }
}

} // namespace

UnwritableName::Reason UnwritableName::Explain(const std::string& fullPath) {
    const std::wstring path = Widen(fullPath);
    // Said for every system alike: Wine answers a name past the limit with "File not found".
    if (Widen(SplitPath(fullPath).name).size() > kLongestName) {
        return {Win32ErrorText(ERROR_FILENAME_EXCED_RANGE), true};
    }
    // Something of that name is there: the test refused it for what it is.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {"it is a folder", false};
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return {"the file is read-only", false};
        }
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return {Win32ErrorText(::GetLastError()), false};
        }
        const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
        ::CloseHandle(file);
        return {disk ? "it can be written now" : "it is a device, not a file", false};
    }
    // Created exclusively, as the test creates it, and removed again.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        ::DeleteFileW(path.c_str());
        return {"it can be written now", false};
    }
    const DWORD error = ::GetLastError();
    return {Win32ErrorText(error), BlocksTheFolder(error)};
}

} // namespace vellory
