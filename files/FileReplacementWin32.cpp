#include "files/FileReplacement.h"

#include "files/Paths.h"
#include "files/StagingFiles.h"
#include "files/Win32Edge.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vellory {

namespace {

// The attributes a replaced file keeps. Read-only never comes up (such a file is not replaced);
// compression and encryption follow the folder as for any new file.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Others may read the file while it is written (a viewer, a virus scanner), never write or
// delete it: that is what keeps another batch's cleanup from taking a staging file in use.
constexpr DWORD kWriterShare = FILE_SHARE_READ;

bool IsRefusedRename(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_NOT_SAME_DEVICE;
}

// The C runtime's descriptor for a handle, which then owns it; closes the handle when there is
// none.
int DescriptorFor(HANDLE file) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

// Windows refuses to open a read-only file for writing. Wine run by root does not: it keeps the
// attribute as a missing write permission, which root passes. Asked first, so that both agree.
bool IsReadOnly(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

std::string FileReplacement::FolderPath(const std::string& name) const {
    if (folder_.empty() || folder_.back() == '\\' || folder_.back() == '/' ||
        folder_.back() == ':') {
        return folder_ + name;
    }
    return folder_ + kPathSeparator + name;
}

FileReplacement::Plan FileReplacement::Decide() {
    const FolderAndName parts = SplitPath(path_);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        errno = EISDIR; // a folder, as an open for writing would find
        return Plan::Refuse;
    }
    folder_ = parts.folder;
    name_ = parts.name;
    const std::wstring path = Widen(FolderPath(name_));
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found)) {
        const DWORD error = ::GetLastError();
        errno = ErrnoFromWin32(error);
        if (error == ERROR_FILE_NOT_FOUND) {
            return Plan::Stage; // a new file
        }
        // No folder there: the open would fail as well. Anything else is the open's to report.
        return error == ERROR_PATH_NOT_FOUND ? Plan::Refuse : InPlaceOrRefuse();
    }
    exists_ = true;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return InPlaceOrRefuse();
    }
    if (options_.expected && !options_.expected->exists) {
        Taken(); // came since the name was checked
        return Plan::Refuse;
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES; // a rename would replace it all the same
        return InPlaceOrRefuse();
    }
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = EINVAL; // a link: the rename would replace the link, not its file
        return InPlaceOrRefuse();
    }
    // The file's permissions or another program holding it (writing it, or without sharing it
    // for writing, as the batch's file test counts it held): a rename could replace a file that
    // no open for writing may reach. A device name ("NUL", "COM1") opens as no disk file.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, kWriterShare | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return InPlaceOrRefuse();
    }
    const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
    const FileIdentity identity = IdentityOf(file);
    ::CloseHandle(file);
    if (!disk) {
        errno = EINVAL;
        return InPlaceOrRefuse();
    }
    if (!IsExpected(identity)) {
        return Plan::Refuse;
    }
    replacing_ = true;
    keptAttributes_ = found.dwFileAttributes & kKeptAttributes;
    return Plan::Stage;
}

// CREATE_NEW with a share mode takes the name and holds the file in one step: unlike the POSIX
// flock, there is no moment in which another batch's cleanup could take it.
bool FileReplacement::CreateStagingFile() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string name = NewStagingName();
        const HANDLE file =
            ::CreateFileW(Widen(FolderPath(name)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          kWriterShare, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            SetErrnoFromLastError();
            return false;
        }
        const int fd = DescriptorFor(file);
        if (fd < 0) {
            ::DeleteFileW(Widen(FolderPath(name)).c_str());
            return false;
        }
        fd_ = fd;
        stagingName_ = name;
        stage_ = Stage::Staged;
        slot_ = detail::RegisterStagingFile(file, detail::OnSignal::Remove);
        if (replacing_ && (keptAttributes_ & ~FILE_ATTRIBUTE_ARCHIVE) != 0) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = keptAttributes_;
            ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

bool FileReplacement::OpenInPlace() {
    const std::wstring path = Widen(FolderPath(name_));
    if (IsReadOnly(path)) {
        errno = EACCES;
        return false;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 4 && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (!exists_) {
            file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kWriterShare,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                createdInPlace_ = true;
                break;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS) {
                SetErrnoFromLastError();
                return false;
            }
            if (options_.expected) {
                return Taken(); // came since the name was checked
            }
            exists_ = true;
        }
        // With a file expected, truncated only once the handle is known to reach that file.
        file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kWriterShare, nullptr,
                             options_.expected ? OPEN_EXISTING : TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
                SetErrnoFromLastError();
                return false;
            }
            exists_ = false;
            continue;
        }
        if (options_.expected && (!IsExpected(IdentityOf(file)) || !::SetEndOfFile(file))) {
            const int error = nameTaken_ ? EEXIST : ErrnoFromWin32(::GetLastError());
            ::CloseHandle(file);
            errno = error;
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    const int fd = DescriptorFor(file);
    if (fd < 0) {
        if (createdInPlace_) {
            ::DeleteFileW(path.c_str());
        }
        return false;
    }
    fd_ = fd;
    stage_ = Stage::InPlace;
    slot_ = detail::RegisterStagingFile(file, createdInPlace_ ? detail::OnSignal::Remove
                                                              : detail::OnSignal::Truncate);
    return true;
}

// The handle is unregistered before it is closed (the control handler must never reach a closed
// handle): a Ctrl+C between the close and the rename leaves the staging file to the next batch's
// cleanup.
FileReplacement::CommitStatus FileReplacement::Commit() {
    if (stage_ != Stage::Staged && stage_ != Stage::InPlace) {
        errno = EBADF;
        return CommitStatus::Failed;
    }
    if (!::FlushFileBuffers(HandleOf(fd_))) {
        SetErrnoFromLastError();
        return CommitStatus::Failed;
    }
    Unregister();
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) {
        return CommitStatus::Failed; // Abandon empties or removes the file by its name
    }
    if (stage_ == Stage::InPlace) {
        stage_ = Stage::Done;
        return CommitStatus::Done;
    }
    const CommitStatus renamed = Rename();
    if (renamed == CommitStatus::Done) {
        stage_ = Stage::Done;
    }
    return renamed;
}

FileReplacement::CommitStatus FileReplacement::Rename() {
    const std::wstring path = Widen(FolderPath(name_));
    bool claim = false;
    if (options_.expected) {
        // Opened for nothing but its identity, sharing everything: no other program is in the
        // way of looking.
        const HANDLE there = ::CreateFileW(
            path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (there == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) {
                errno = ErrnoFromWin32(error);
                return CommitStatus::Failed;
            }
            claim = true;
        } else {
            const FileIdentity identity = IdentityOf(there);
            ::CloseHandle(there);
            if (!IsExpected(identity)) {
                return CommitStatus::NameTaken;
            }
        }
    }
    // Without MOVEFILE_REPLACE_EXISTING the move claims a free name and fails on a taken one.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (claim ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!::MoveFileExW(Widen(FolderPath(stagingName_)).c_str(), path.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (claim && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            Taken();
            return CommitStatus::NameTaken;
        }
        errno = ErrnoFromWin32(error);
        return options_.inPlace && IsRefusedRename(error) ? CommitStatus::RenameRefused
                                                          : CommitStatus::Failed;
    }
    return CommitStatus::Done;
}

bool FileReplacement::NameExists() const {
    return ::GetFileAttributesW(Widen(FolderPath(name_)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void FileReplacement::CloseDescriptor() {
    if (fd_ >= 0) {
        ::_close(fd_);
        fd_ = -1;
    }
}

void FileReplacement::RemoveFile(const std::string& name) const {
    ::DeleteFileW(Widen(FolderPath(name)).c_str());
}

void FileReplacement::EmptyFile() {
    if (fd_ >= 0) {
        [[maybe_unused]] const int truncated = ::_chsize_s(fd_, 0);
        return;
    }
    const HANDLE file = ::CreateFileW(Widen(FolderPath(name_)).c_str(), GENERIC_WRITE, kWriterShare,
                                      nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
}

void FileReplacement::ReleaseFolder() {}

long FileReplacement::WriteSome(std::string_view bytes) {
    // _write takes an unsigned count.
    const unsigned chunk = bytes.size() > (1u << 30) ? 1u << 30 : unsigned(bytes.size());
    return ::_write(fd_, bytes.data(), chunk);
}

void FailWritesPastFileSizeLimit() {}

} // namespace vellory
