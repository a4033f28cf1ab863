#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace vellory {

// Staging files: the new files that FileReplacement writes beside the file they are to replace.
// Each carries a name of its own kind, ".vellory-" and 16 hexadecimal digits and ".part" (hidden,
// and ending in nothing a page template would normally give), and is held with an exclusive
// flock for as long as the process that writes it lives, so that a leftover can be told from a
// file being written.

// A new staging name: random, so that writers in the same folder never meet.
std::string NewStagingName();
// Whether `name` is one of those names, and nothing else.
bool IsStagingName(std::string_view name);

// Removes the staging files in `folder` that no living process holds: those left by a program
// that was killed or crashed while it wrote. Only regular files with a staging name whose lock
// can be taken are removed; a file whose lock cannot be taken for any reason (held, or no lock
// service that could tell) stays, and so does everything else.
void RemoveStaleStagingFiles(const std::string& folder);

// Removes this process's own staging files, and leaves no half file where a file was being
// written in place. Async-signal-safe: for a handler of a signal that ends the process.
void RemoveOwnStagingFiles();

// While it lives, SIGINT, SIGTERM and SIGHUP, where the process leaves them to their default
// action (ending the process), first remove this process's staging files (RemoveOwnStagingFiles)
// and then end the process by the same signal as before. A signal that the process ignores or
// handles itself is left alone; its handler is to call RemoveOwnStagingFiles where it ends the
// process.
class RemoveStagingFilesOnSignals {
public:
    RemoveStagingFilesOnSignals();
    ~RemoveStagingFilesOnSignals();
    RemoveStagingFilesOnSignals(const RemoveStagingFilesOnSignals&) = delete;
    RemoveStagingFilesOnSignals& operator=(const RemoveStagingFilesOnSignals&) = delete;

private:
    static constexpr int kSignalCount = 3;
    bool installed_[kSignalCount] = {};
};

namespace detail {

// The files RemoveOwnStagingFiles acts on, registered by FileReplacement while it writes them.
// Register gives a slot number, or -1 when every slot is taken (the file is then written all the
// same, only not cleaned up by a signal). The folder descriptor and the name must stay valid
// until Unregister.
enum class OnSignal { Remove, Truncate };
int RegisterStagingFile(int folderFd, const std::string& name, int fileFd, OnSignal action);
void UnregisterStagingFile(int slot);

} // namespace detail

} // namespace vellory
