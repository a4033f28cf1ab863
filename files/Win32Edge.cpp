/*
 * Translates text, error codes and file identities between Win32 and the rest of the program.
 * Widen and Narrow each ask the system twice, first for the length and then for the text, while
 * IsUtf8 only needs the first answer. Error codes pass through the switch in ErrnoFromWin32, which
 * SetErrnoFromLastError feeds with the calling thread's last error.
 */
#include "files/Win32Edge.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <windows.h>

namespace vellory {

namespace {

// Win32 takes these lengths as int. A longer text gives -1, which Widen and Narrow turn into an
// empty result and IsUtf8 into false.
int CheckedLength(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(size);
}

} // namespace

std::wstring Widen(std::string_view text) {
    const int length = CheckedLength(text.size());
    // The conversion call treats a length of zero as an error, so empty text must not reach it.
    if (length <= 0) {
        return {};
    }
    // With no output buffer the call only returns the room needed. As the length is passed
    // explicitly, no terminator is counted or written.
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
    return result;
}

std::string Narrow(std::wstring_view text) {
    const int length = CheckedLength(text.size());
    if (length <= 0) {
        return {};
    }
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
    return result;
}

bool IsUtf8(std::string_view text) {
    const int length = CheckedLength(text.size());
    // Empty text counts as UTF-8 without a call. Otherwise the strict flag makes the call return 0
    // at the first invalid sequence, where Widen would put in a replacement character.
    return length == 0 ||
           (length > 0 && ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                                                nullptr, 0) > 0);
}

int ErrnoFromWin32(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    // A file that someone else holds open or locked is kept apart from one whose access is denied.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

void SetErrnoFromLastError() {
    // Call this straight after the call that failed: another Win32 call in between may overwrite
    // the last error.
    errno = ErrnoFromWin32(::GetLastError());
}

std::string Win32ErrorText(unsigned long error) {
    wchar_t* buffer = nullptr;
    // The system allocates the text itself and stores its address in buffer, hence the cast;
    // LocalFree releases it. Inserts such as %1 are left as they are, since no arguments are
    // passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // On failure the buffer is still null and the length 0, so the text is empty and the code is
    // returned in figures.
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : Narrow(text);
}

FileIdentity IdentityOf(void* file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return {};
    }
    // The index comes in two 32-bit halves: high 1 and low 2 make 0x100000002. The cast comes
    // before the shift, which a 32-bit value could not take.
    return {true, information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}

} // namespace vellory
