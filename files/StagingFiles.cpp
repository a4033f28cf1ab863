#include "files/StagingFiles.h"

#include "files/detail/StagingSlots.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// The registry RemoveOwnStagingFiles reads from a signal handler: a signal stops the writer's
// thread, or runs beside it, and the handler only reads Live slots.

struct StagingEntry {
    int folderFd = -1;
    int fileFd = -1;
    detail::OnSignal action = detail::OnSignal::Remove;
    char name[NAME_MAX + 1] = {};
};

using Slots = detail::StagingSlots<StagingEntry>;
Slots slots;

extern "C" void RemoveAndEnd(int signal) {
    RemoveOwnStagingFiles();
    // The signal is blocked while its handler runs: raised again with the default action, it
    // ends the process as soon as the handler returns, by the signal that came.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void RemoveStaleStagingFiles(const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsStagingName(entry->d_name)) {
            continue;
        }
        const int fd = ::openat(folderFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // The lock is held by the process writing the file for as long as it lives. Whoever
        // takes it here removes the file only while the name still leads to the file locked:
        // a writer that created a file of that name just now, and has yet to lock it, finds its
        // name gone (or its lock refused) and makes another (see FileReplacement).
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(listing); // closes folderFd
}

// It may run on a thread of its own beside the writer (vellory-scan takes its signals on one):
// a slot is held InUse while it is acted on, and the writer waits for it before it closes what
// the slot names, so that a descriptor closed and given to another file is never truncated.
void RemoveOwnStagingFiles() {
    const int saved = errno;
    for (Slots::Slot& slot : slots) {
        int expected = Slots::kLive;
        if (!slot.state.compare_exchange_strong(expected, Slots::kInUse)) {
            continue;
        }
        if (slot.entry.action == detail::OnSignal::Truncate) {
            [[maybe_unused]] const int truncated = ::ftruncate(slot.entry.fileFd, 0);
        } else {
            ::unlinkat(slot.entry.folderFd, slot.entry.name, 0);
        }
        slot.state.store(Slots::kLive);
    }
    errno = saved;
}

RemoveStagingFilesOnSignals::RemoveStagingFilesOnSignals() {
    static_assert(std::size(kCleanedSignals) == kSignalCount);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kCleanedSignals[i], nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanedSignals) {
            sigaddset(&action.sa_mask, other); // one cleanup at a time
        }
        installed_[i] = ::sigaction(kCleanedSignals[i], &action, nullptr) == 0;
    }
}

RemoveStagingFilesOnSignals::~RemoveStagingFilesOnSignals() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        // Someone who installed a handler of their own since then keeps it.
        if (!installed_[i] || ::sigaction(kCleanedSignals[i], nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != RemoveAndEnd) {
            continue;
        }
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(kCleanedSignals[i], &fallback, nullptr);
    }
}

namespace detail {

std::uint64_t StagingNameBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy yet (early boot): the clock and a counter still differ from one try to the
        // next, and the exclusive create catches any clash.
        static std::atomic<std::uint64_t> counter{0};
        bits = static_cast<std::uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15u);
    }
    return bits;
}

int RegisterStagingFile(int folderFd, const std::string& name, int fileFd, OnSignal action) {
    if (name.size() > NAME_MAX) {
        return -1;
    }
    StagingEntry entry;
    entry.folderFd = folderFd;
    entry.fileFd = fileFd;
    entry.action = action;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    return slots.Add(entry);
}

void UnregisterStagingFile(int slot) {
    slots.Free(slot, [] { ::sched_yield(); });
}

} // namespace detail

} // namespace vellory
