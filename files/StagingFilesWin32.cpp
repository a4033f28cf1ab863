#include "files/StagingFiles.h"

#include "files/detail/StagingSlots.h"

#include "files/Win32Edge.h"

#include <array>
#include <atomic>
#include <windows.h>

#include <bcrypt.h> // after windows.h, whose types it uses

namespace vellory {

namespace {

// The registry RemoveOwnStagingFiles reads from a console control handler. It runs on a thread
// of its own and, unlike a signal handler, does not stop the writer while it works: it takes a
// Live slot as InUse, and Unregister waits for the slot to be Live again before it lets go of it,
// so that the handler never acts on a handle that was closed (and perhaps given to another file).

struct StagingEntry {
    HANDLE file = INVALID_HANDLE_VALUE;
    detail::OnSignal action = detail::OnSignal::Remove;
};

using Slots = detail::StagingSlots<StagingEntry>;
Slots slots;

BOOL WINAPI RemoveAndPassOn(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        RemoveOwnStagingFiles();
        break;
    default:
        break;
    }
    return FALSE; // the next handler, at last the default one, decides what happens
}

bool IsPlainFile(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

} // namespace

// The writer shares its staging file for reading only, so the delete fails while it is being
// written (a sharing violation) and succeeds once its writer is gone.
void RemoveStaleStagingFiles(const std::string& folder) {
    const std::wstring wideFolder = Widen(folder) + L'\\';
    WIN32_FIND_DATAW entry{};
    HANDLE listing = ::FindFirstFileExW((wideFolder + L".vellory-*.part").c_str(), FindExInfoBasic,
                                        &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if (IsPlainFile(entry) && IsStagingName(Narrow(entry.cFileName))) {
            ::DeleteFileW((wideFolder + entry.cFileName).c_str());
        }
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
}

void RemoveOwnStagingFiles() {
    const DWORD saved = ::GetLastError();
    for (Slots::Slot& slot : slots) {
        int expected = Slots::kLive;
        if (!slot.state.compare_exchange_strong(expected, Slots::kInUse)) {
            continue;
        }
        if (slot.entry.action == detail::OnSignal::Truncate) {
            LARGE_INTEGER start{};
            if (::SetFilePointerEx(slot.entry.file, start, nullptr, FILE_BEGIN)) {
                ::SetEndOfFile(slot.entry.file);
            }
        } else {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            ::SetFileInformationByHandle(slot.entry.file, FileDispositionInfo, &disposition,
                                         sizeof disposition);
        }
        slot.state.store(Slots::kLive);
    }
    ::SetLastError(saved);
}

RemoveStagingFilesOnSignals::RemoveStagingFilesOnSignals() {
    installed_[0] = ::SetConsoleCtrlHandler(RemoveAndPassOn, TRUE) != 0;
}

RemoveStagingFilesOnSignals::~RemoveStagingFilesOnSignals() {
    if (installed_[0]) {
        ::SetConsoleCtrlHandler(RemoveAndPassOn, FALSE);
    }
}

namespace detail {

std::uint64_t StagingNameBits() {
    std::uint64_t bits = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Never expected; the tick count and a counter still differ from one try to the next,
        // and the exclusive create catches any clash.
        static std::atomic<std::uint64_t> counter{0};
        bits = ::GetTickCount64() ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
               (++counter * 0x9E3779B97F4A7C15u);
    }
    return bits;
}

int RegisterStagingFile(void* file, OnSignal action) {
    return slots.Add({file, action});
}

void UnregisterStagingFile(int slot) {
    slots.Free(slot, [] { ::SwitchToThread(); });
}

} // namespace detail

} // namespace vellory
