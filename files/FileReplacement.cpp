// What a replacement does on every system; FileReplacementPosix.cpp and FileReplacementWin32.cpp
// hold each system's file calls.
#include "files/FileReplacement.h"

#include "files/StagingFiles.h"

#include <cerrno>

namespace vellory {

FileReplacement::FileReplacement(std::string path, Options options)
    : path_(std::move(path)), options_(options) {}

FileReplacement::~FileReplacement() {
    const int saved = errno;
    Abandon();
    errno = saved;
}

bool FileReplacement::Open() {
    if (stage_ != Stage::None) {
        errno = EINVAL;
        return false;
    }
    const Plan plan = Decide();
    switch (options_.stageFirst && plan == Plan::InPlace ? Plan::Refuse : plan) {
    case Plan::Stage:
        if (CreateStagingFile()) {
            return true;
        }
        if (!options_.inPlace || options_.stageFirst) {
            break;
        }
        // A folder that takes no new name (immutable, out of inodes, or one where this user may
        // write files but not create them) may still let its files be written.
        [[fallthrough]];
    case Plan::InPlace:
        if (OpenInPlace()) {
            return true;
        }
        break;
    case Plan::Refuse:
        break;
    }
    const int error = errno;
    Abandon();
    errno = error;
    return false;
}

bool FileReplacement::WriteInPlace() {
    if (stage_ != Stage::Staged || !options_.inPlace) {
        errno = EINVAL;
        return false;
    }
    DropStagingFile();
    exists_ = NameExists();
    if (OpenInPlace()) {
        return true;
    }
    const int error = errno;
    Abandon();
    errno = error;
    return false;
}

bool FileReplacement::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const long written = WriteSome(bytes);
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void FileReplacement::DropStagingFile() {
    Unregister();
    CloseDescriptor();
    RemoveFile(stagingName_);
    stagingName_.clear();
    stage_ = Stage::None;
}

void FileReplacement::Abandon() {
    switch (stage_) {
    case Stage::Staged:
        DropStagingFile();
        break;
    case Stage::InPlace:
        Unregister();
        if (createdInPlace_) {
            CloseDescriptor();
            RemoveFile(name_);
        } else {
            // Emptied through its descriptor, or by its name where that is gone (a failed close).
            EmptyFile();
            CloseDescriptor();
        }
        break;
    case Stage::None:
    case Stage::Done:
        break;
    }
    stage_ = Stage::None;
    ReleaseFolder();
}

bool FileReplacement::IsExpected(const FileIdentity& found) {
    return !options_.expected || *options_.expected == found || Taken();
}

bool FileReplacement::Taken() {
    nameTaken_ = true;
    errno = EEXIST;
    return false;
}

void FileReplacement::Unregister() {
    detail::UnregisterStagingFile(slot_);
    slot_ = -1;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    FileReplacement file(path, {false, newFileMode});
    return file.Open() && file.Write(bytes) && file.Commit() == FileReplacement::CommitStatus::Done;
}

} // namespace vellory
