#pragma once

#include "files/FileIdentity.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vellory {

// Writes a new file for a path, replacing what the path holds only once the new file is whole:
// the content goes to a staging file beside the final one (see StagingFiles.h), which is synced
// to disk, closed and renamed onto the final name. A failed write therefore neither destroys
// what the path held nor leaves a half file under its name. The one mechanism for every file the
// program writes: pages, the settings file, the saved source.
//
// - A symbolic link at the path stays a link: the file it leads to is replaced, or created where
//   the link dangles.
// - A replaced file keeps its mode, and its owner and group each where the process may set them
//   (the group alone when the owner cannot be kept, as for someone else's file).
// - A file that this process may not write is never replaced, although a rename would manage it.
// - Where a rename cannot replace the file, the caller may have the file written in place
//   instead (Options::inPlace): truncated and written over, as a plain open for writing does. The
//   utility decides so before anything is written where it can tell (a file of someone else in a
//   folder with the sticky bit, a mount point, a folder that takes no new file), and otherwise
//   reports the refused rename (RenameRefused) so that the caller can write again, in place.
//   A file written in place that then fails is left empty (or removed, where this write created
//   it): never half a file under its name. Without Options::inPlace such places fail.
// - Anything at the path but a regular file (a folder, a FIFO, a device) is never staged: in
//   place it is left to the open, which refuses it or writes it as it would without staging;
//   otherwise it fails.
// - Given what the name held when the caller checked it (Options::expected), the file replaces
//   that file only, and a name that held nothing is claimed without replacing anything that
//   came there since (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
//   lacks it; an exclusive create in place). Anything else at the name is reported (Open false,
//   or Commit's NameTaken, with NameTaken() true and errno EEXIST) and left as it is: two
//   writers that checked the same free name never both believe they wrote it.
// - A link in a folder with the sticky bit that anyone may write is followed only where it
//   belongs to this user or to root (FollowLinks): a link planted by someone else in a shared
//   folder fails with EACCES, whatever the kernel's fs.protected_symlinks says.
//
// On Windows the same rules hold in that system's terms. The staging file is shared for reading
// only while it is written, and renamed by MoveFileExW (replacing, written through); what is
// kept of a replaced file are its hidden, system, archive and not-indexed attributes, and it
// gets the folder's inherited permissions as every new file there does. A read-only file, one
// this process may not open for writing (its permissions, or another program holding it open
// without sharing it for writing) and a link (a reparse point, which a rename would replace
// rather than its target) are never replaced: in place where allowed, as for POSIX above. A name
// expected free is claimed by MoveFileExW without MOVEFILE_REPLACE_EXISTING.
// `newFileMode` has no counterpart there and is not used. The descriptor is one of the C
// runtime's, over the Win32 handle.
class FileReplacement {
public:
    struct Options {
        bool inPlace = false;
        // Mode of a file that did not exist before, less the umask.
        mode_t newFileMode = 0666;
        // What the name held when it was checked; unset: whatever it holds is replaced.
        std::optional<FileIdentity> expected = std::nullopt;
        // With inPlace: Open only stages, and fails where it cannot; the file is written in
        // place only after RenameRefused. For content written while it arrives, which must not
        // empty the file under its name before the new content is whole.
        bool stageFirst = false;
    };
    enum class CommitStatus { Done, Failed, RenameRefused, NameTaken };

    FileReplacement(std::string path, Options options);
    // Removes a staging file that was not committed, and empties a file written in place that
    // was not committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the file the new content goes to, empty: a staging file, or the final file in place.
    // False, with errno set, when there is none.
    bool Open();
    // Open for reading and writing at its start. It stays the replacement's: a caller that hands
    // it to a library that closes what it is given hands over a dup() (_dup on Windows).
    int Fd() const { return fd_; }
    // Writes all of `bytes` at the descriptor's position. False, with errno set, when it cannot.
    bool Write(std::string_view bytes);
    bool InPlace() const { return stage_ == Stage::InPlace; }
    // The name holds something other than Options::expected: another file came, or the one
    // expected went for another. Nothing of it was touched.
    bool NameTaken() const { return nameTaken_; }

    // Syncs the file to disk, closes it and, when it was staged, renames it onto the final name.
    // The folder is not synced: that would cost a second device flush per page (a third of a
    // 1-bit page's time) only to make the new name, rather than the content, survive a power cut.
    // Failed sets errno. RenameRefused comes only with Options::inPlace, when the rename was
    // refused in a way an in-place write may not be (EPERM, EACCES, EXDEV, EBUSY); nothing is
    // replaced then, and WriteInPlace is the way on. NameTaken: see NameTaken().
    CommitStatus Commit();
    // After RenameRefused: drops the staging file and opens the final file in place, as Open
    // does. False, with errno set, when it cannot be opened.
    bool WriteInPlace();

private:
    enum class Stage { None, Staged, InPlace, Done };
    enum class Plan { Stage, InPlace, Refuse };

    Plan Decide();
    Plan InPlaceOrRefuse() const { return options_.inPlace ? Plan::InPlace : Plan::Refuse; }
    bool CreateStagingFile();
    bool OpenInPlace();
    // Whether anything is at the final name now.
    bool NameExists() const;
    // Whether a file found at the name is the one Options::expected names (or none is expected);
    // notes a taken name otherwise.
    bool IsExpected(const FileIdentity& found);
    bool Taken();
    // Renames the staging file onto the final name: over the file expected, or claiming a free
    // name without replacing what came since.
    CommitStatus Rename();
    void DropStagingFile();
    void Abandon();
    void Unregister();
    // Each system's file calls.
    void CloseDescriptor();
    void RemoveFile(const std::string& name) const;
    // Truncates the final file, through its descriptor or, once that is gone, by its name.
    void EmptyFile();
    void ReleaseFolder();
    // One write call: the bytes written, or -1 with errno set.
    long WriteSome(std::string_view bytes);

    std::string path_;
    Options options_;
    Stage stage_ = Stage::None;
    std::string name_;    // the final file's name in its folder, links followed
    bool exists_ = false; // whether the final file existed when it was looked at
    bool replacing_ = false;
    bool nameTaken_ = false;
#ifdef _WIN32
    std::string FolderPath(const std::string& name) const;

    std::string folder_;               // the final file's folder
    unsigned long keptAttributes_ = 0; // hidden, system and the like, of the file replaced
#else
    bool OwnsNewFile(int fd, const std::string& name) const;

    int folder_ = -1; // the folder of the final file, once known
    mode_t keptMode_ = 0;
    uid_t keptOwner_ = 0;
    gid_t keptGroup_ = 0;
#endif
    std::string stagingName_;
    bool createdInPlace_ = false;
    int fd_ = -1;
    int slot_ = -1;
};

// Makes a write past the process's file-size limit (RLIMIT_FSIZE, `ulimit -f`) fail with EFBIG
// ("File too large"), as a full disk fails, where SIGXFSZ would end the process without a word
// and leave its staging file behind. Each program calls it once as it starts; nothing on
// Windows, which has no such signal.
void FailWritesPastFileSizeLimit();

// Replaces the file at `path` by one holding `bytes`, through a FileReplacement without in-place
// writes. False, with errno set, when the file was not replaced.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, mode_t newFileMode);

} // namespace vellory
