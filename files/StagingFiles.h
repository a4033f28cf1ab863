#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellory {

// Staging files: the new files that FileReplacement writes beside the file they are to replace.
// Each carries a name of its own kind, ".vellory-" and 16 hexadecimal digits and ".part" (hidden,
// and ending in nothing a page template would normally give), and is held with an exclusive
// flock for as long as the process that writes it lives, so that a leftover can be told from a
// file being written. On Windows the writer's own handle does that: it shares the file for
// reading only, so no one else can delete it while it is open.

// A new staging name: random, so that writers in the same folder never meet.
std::string NewStagingName();
// Whether `name` is one of those names, and nothing else.
bool IsStagingName(std::string_view name);

// Removes the staging files in `folder` that no living process holds: those left by a program
// that was killed or crashed while it wrote. Only regular files with a staging name whose lock
// can be taken are removed; a file whose lock cannot be taken for any reason (held, or no lock
// service that could tell) stays, and so does everything else. On Windows: those that can be
// deleted, which a file still open for writing cannot.
void RemoveStaleStagingFiles(const std::string& folder);

// Removes this process's own staging files, and leaves no half file where a file was being
// written in place. Async-signal-safe: for a handler of a signal that ends the process. On
// Windows a staging file is marked for deletion through its handle and goes once the handle
// closes, at the latest as the process ends.
void RemoveOwnStagingFiles();

// While it lives, SIGINT, SIGTERM and SIGHUP, where the process leaves them to their default
// action (ending the process), first remove this process's staging files (RemoveOwnStagingFiles)
// and then end the process by the same signal as before. A signal that the process ignores or
// handles itself is left alone; its handler is to call RemoveOwnStagingFiles where it ends the
// process.
//
// Windows has no such signals. There a console control handler calls RemoveOwnStagingFiles for
// Ctrl+C, Ctrl+Break and the console's close, log-off and shut-down, and hands the event on:
// to the handlers installed before it and at last to the default one, which ends the process.
// A handler installed later is asked first and keeps the event where it handles it itself; it is
// then to call RemoveOwnStagingFiles where it ends the process. A window program without a
// console gets none of these events.
class RemoveStagingFilesOnSignals {
public:
    RemoveStagingFilesOnSignals();
    ~RemoveStagingFilesOnSignals();
    RemoveStagingFilesOnSignals(const RemoveStagingFilesOnSignals&) = delete;
    RemoveStagingFilesOnSignals& operator=(const RemoveStagingFilesOnSignals&) = delete;

private:
#ifdef _WIN32
    static constexpr int kSignalCount = 1; // the console control handler
#else
    static constexpr int kSignalCount = 3;
#endif
    bool installed_[kSignalCount] = {};
};

namespace detail {

// The random part of a new staging name, from the system's random source.
std::uint64_t StagingNameBits();

// The files RemoveOwnStagingFiles acts on, registered by FileReplacement while it writes them.
// Register gives a slot number, or -1 when every slot is taken (the file is then written all the
// same, only not cleaned up by a signal). The folder descriptor and the name (on Windows, the
// file's handle, opened with DELETE access for Remove) must stay valid until Unregister.
enum class OnSignal { Remove, Truncate };
#ifdef _WIN32
int RegisterStagingFile(void* file, OnSignal action);
#else
int RegisterStagingFile(int folderFd, const std::string& name, int fileFd, OnSignal action);
#endif
void UnregisterStagingFile(int slot);

} // namespace detail

} // namespace vellory
