#pragma once

#include "files/FileIdentity.h"

#include <string>
#include <string_view>

namespace vellory {

// Where the core's UTF-8 paths and errno meet Win32's UTF-16 and GetLastError.

// UTF-8 as UTF-16. Bytes that are not UTF-8 become U+FFFD, so such a path names no file the user
// could have typed rather than a different one.
std::wstring Widen(std::string_view text);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);
// Whether `text` is UTF-8 throughout, as every text typed into a Windows control is.
bool IsUtf8(std::string_view text);

// The errno value that stands for a Win32 error code, so that callers report a failure the same
// way on both systems (strerror). Codes without a counterpart become EIO.
int ErrnoFromWin32(unsigned long error);
// Sets errno from GetLastError().
void SetErrnoFromLastError();
// The system's own text for a Win32 error code ("Access is denied"), without its closing full
// stop and line break, as strerror gives errno's; the code in figures where it has no text.
std::string Win32ErrorText(unsigned long error);
// The file an open handle (a HANDLE) reaches: its volume's serial number and its file index;
// no file where the system cannot tell.
FileIdentity IdentityOf(void* file);

} // namespace vellory
