#include "files/FileReplacement.h"

#include "files/Paths.h"
#include "files/StagingFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellory {

namespace {

// A staging file is its writer's alone until it is renamed: the mode it is to have comes after
// its owner and group.
constexpr mode_t kStagingMode = 0600;

bool HasEffectiveCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// In a folder with the sticky bit only the owner of a file, the owner of the folder or a
// process with CAP_FOWNER may rename over (or remove) the file.
bool MayReplaceInStickyFolder(const struct stat& file, const struct stat& folder) {
    const uid_t self = ::geteuid();
    return self == file.st_uid || self == folder.st_uid || HasEffectiveCapability(CAP_FOWNER);
}

bool IsRefusedRename(int error) {
    return error == EPERM || error == EACCES || error == EXDEV || error == EBUSY;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileIdentity IdentityOf(const struct stat& file) {
    return {true, static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

// Moves `from` onto `to` in `folder` only where `to` is free. Where the file system has no
// RENAME_NOREPLACE (some network and FUSE file systems), a hard link claims the name as
// exclusively; where it has neither, the name is looked at just before a plain rename.
int RenameNoReplace(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return -1;
    }
    struct stat there {};
    if (::fstatat(folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from, folder, to);
}

} // namespace

// Where the rename is known to be refused, the page goes in place from the start: finding out
// by the rename would cost writing the whole page twice (the second time in place, reading every
// row from the scanner library again).
FileReplacement::Plan FileReplacement::Decide() {
    const std::optional<std::string> followed = FollowLinks(path_);
    if (!followed) {
        return Plan::Refuse; // ELOOP, as an open would give
    }
    const FolderAndName parts = SplitPath(*followed);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        errno = EISDIR; // a folder, as an open for writing would find
        return Plan::Refuse;
    }
    // Only a search of the way there is needed, as for an open of the file itself.
    folder_ = ::open(parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return Plan::Refuse;
    }
    name_ = parts.name;
    struct stat file {};
    if (::fstatat(folder_, name_.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        // Absent: a new file (also where the file expected has gone since: nothing is lost by
        // claiming the name). Anything else (a name too long, a folder that may not be
        // searched) is for the open to report.
        return errno == ENOENT ? Plan::Stage : InPlaceOrRefuse();
    }
    exists_ = true;
    if (!S_ISREG(file.st_mode)) {
        errno = S_ISDIR(file.st_mode) ? EISDIR : EINVAL;
        return InPlaceOrRefuse();
    }
    if (!IsExpected(IdentityOf(file))) {
        return Plan::Refuse;
    }
    // Renaming over a file this process may not write would succeed where an open would not.
    if (::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
        return InPlaceOrRefuse();
    }
    struct stat folder {};
    if (::fstat(folder_, &folder) != 0) {
        return InPlaceOrRefuse();
    }
    if (file.st_dev != folder.st_dev) {
        errno = EBUSY; // a file mounted over the name: no rename replaces it
        return InPlaceOrRefuse();
    }
    if ((folder.st_mode & S_ISVTX) != 0 && !MayReplaceInStickyFolder(file, folder)) {
        errno = EPERM; // a colleague's page in a shared folder: writable, but not ours to replace
        return InPlaceOrRefuse();
    }
    replacing_ = true;
    keptMode_ = file.st_mode & 07777;
    keptOwner_ = file.st_uid;
    keptGroup_ = file.st_gid;
    return Plan::Stage;
}

bool FileReplacement::CreateStagingFile() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string name = NewStagingName();
        const int fd = ::openat(folder_, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                replacing_ ? kStagingMode : options_.newFileMode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (!OwnsNewFile(fd, name)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        stagingName_ = name;
        stage_ = Stage::Staged;
        slot_ = detail::RegisterStagingFile(folder_, stagingName_, fd_, detail::OnSignal::Remove);
        if (replacing_) {
            if (::fchown(fd_, keptOwner_, keptGroup_) != 0) {
                [[maybe_unused]] const int group =
                    ::fchown(fd_, static_cast<uid_t>(-1), keptGroup_);
            }
            if (::fchmod(fd_, keptMode_) != 0) {
                const int error = errno;
                DropStagingFile();
                errno = error;
                return false;
            }
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

// Locks a staging file just made, as its writer holds it for as long as it lives. Another
// program's cleanup (RemoveStaleStagingFiles) may have found it in the moment before: then it
// holds the lock, or has removed the name, and another name is made.
bool FileReplacement::OwnsNewFile(int fd, const std::string& name) const {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return false;
    }
    // Any other lock error (ENOLCK where a network mount has no lock service) leaves the file
    // unlocked; no cleanup can take its lock there either.
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(opened, named);
}

// Written over where it is, as a plain open for writing does. O_CREAT only for a file that is
// not there: whether an existing file may be written must not depend on the rules for creating
// (fs.protected_regular refuses O_CREAT opens of someone else's file in a sticky folder). With a
// file expected, it is truncated only once the descriptor is known to reach that file.
bool FileReplacement::OpenInPlace() {
    const int truncate = options_.expected ? 0 : O_TRUNC;
    int fd = -1;
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        if (!exists_) {
            fd = ::openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          options_.newFileMode);
            if (fd >= 0) {
                createdInPlace_ = true;
                break;
            }
            if (errno != EEXIST) {
                return false;
            }
            if (options_.expected) {
                return Taken(); // came since the name was checked
            }
            exists_ = true;
        }
        // The name was resolved: a link there now was put there since.
        fd =
            ::openat(folder_, name_.c_str(), O_RDWR | truncate | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) {
                return false;
            }
            exists_ = false;
            continue;
        }
        // Anything but a regular file (a FIFO, a device) is written as a plain open would.
        struct stat opened {};
        if (options_.expected && (::fstat(fd, &opened) != 0 ||
                                  (S_ISREG(opened.st_mode) &&
                                   (!IsExpected(IdentityOf(opened)) || ::ftruncate(fd, 0) != 0)))) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    stage_ = Stage::InPlace;
    slot_ = detail::RegisterStagingFile(folder_, name_, fd_,
                                        createdInPlace_ ? detail::OnSignal::Remove
                                                        : detail::OnSignal::Truncate);
    return true;
}

FileReplacement::CommitStatus FileReplacement::Commit() {
    if (stage_ != Stage::Staged && stage_ != Stage::InPlace) {
        errno = EBADF;
        return CommitStatus::Failed;
    }
    if (::fsync(fd_) != 0) {
        return CommitStatus::Failed;
    }
    if (stage_ == Stage::InPlace) {
        Unregister(); // before the descriptor that a signal would truncate goes
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return CommitStatus::Failed; // Abandon empties the file by its name
        }
        stage_ = Stage::Done;
        return CommitStatus::Done;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return CommitStatus::Failed;
    }
    const CommitStatus renamed = Rename();
    if (renamed != CommitStatus::Done) {
        return renamed;
    }
    Unregister();
    stage_ = Stage::Done;
    return CommitStatus::Done;
}

// The file expected is looked at just before the rename over it; no call replaces a name only
// while it holds a given inode, so a file put there in between those two calls is replaced. An
// exchange (RENAME_EXCHANGE) and a check after it would close that gap, but would leave the
// other file for a moment under a staging name that another batch's cleanup may remove.
FileReplacement::CommitStatus FileReplacement::Rename() {
    bool claim = false;
    if (options_.expected) {
        struct stat there {};
        if (::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return CommitStatus::Failed;
            }
            claim = true;
        } else if (!IsExpected(IdentityOf(there))) {
            return CommitStatus::NameTaken;
        }
    }
    const int renamed = claim ? RenameNoReplace(folder_, stagingName_.c_str(), name_.c_str())
                              : ::renameat(folder_, stagingName_.c_str(), folder_, name_.c_str());
    if (renamed != 0) {
        if (claim && errno == EEXIST) {
            Taken();
            return CommitStatus::NameTaken;
        }
        return options_.inPlace && IsRefusedRename(errno) ? CommitStatus::RenameRefused
                                                          : CommitStatus::Failed;
    }
    return CommitStatus::Done;
}

bool FileReplacement::NameExists() const {
    struct stat file {};
    return ::fstatat(folder_, name_.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
}

void FileReplacement::CloseDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void FileReplacement::RemoveFile(const std::string& name) const {
    ::unlinkat(folder_, name.c_str(), 0);
}

void FileReplacement::EmptyFile() {
    if (fd_ >= 0) {
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
        return;
    }
    const int fd =
        ::openat(folder_, name_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
    }
}

void FileReplacement::ReleaseFolder() {
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

long FileReplacement::WriteSome(std::string_view bytes) {
    for (;;) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written >= 0 || errno != EINTR) {
            return written;
        }
    }
}

void FailWritesPastFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace vellory
