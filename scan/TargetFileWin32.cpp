#include "scan/TargetFile.h"

#include "files/Win32Edge.h"

#include <windows.h>

namespace vellory {

namespace {

// "Exclusive access" on Windows is the share mode: the test asks to write and shares the file
// for reading only, so a file that another program holds open for writing, or without sharing
// it for writing, counts as held open. Only a disk file counts; a device name ("NUL", "LPT1")
// or a folder does not.
//
// Windows refuses to open a read-only file for writing. Wine run by root does not (it keeps the
// attribute as a missing write permission, which root passes), so the attribute is asked too.
HANDLE OpenForWriting(const std::wstring& path, DWORD disposition) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

std::optional<FileIdentity> TargetFile::Exists(const std::string& fullPath) {
    const HANDLE file = OpenForWriting(Widen(fullPath), OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const FileIdentity identity = IdentityOf(file);
    ::CloseHandle(file);
    return identity;
}

bool TargetFile::CanWrite(const std::string& fullPath) {
    // Creating exclusively tells for certain whether this test made the file, so a file that
    // was already there is never removed, even when the existence test could not open it.
    const std::wstring path = Widen(fullPath);
    HANDLE file = OpenForWriting(path, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        ::DeleteFileW(path.c_str());
        return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) {
        return false;
    }
    file = OpenForWriting(path, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

} // namespace vellory
