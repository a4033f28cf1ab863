#pragma once

#include <string>
#include <sys/types.h>

namespace vellory {

// A new file created beside a final path and renamed onto it only once it is complete, so that a
// failed write neither destroys what the final path held nor leaves a half file under its name.
// Where no such file can be made (no folder, the final path is not a plain file, the folder
// refuses new names) nothing is staged and the caller writes in place.
class StagedFile {
public:
    explicit StagedFile(const std::string& finalPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool Staged() const { return fd_ >= 0 || handedOver_; }
    // Open for reading and writing, positioned at the start of the empty file.
    int Fd() const { return fd_; }
    // Whoever now holds Fd() closes it.
    void HandOver();
    // Renames the file onto the final path; the file must have been synced to disk and closed,
    // so the name never shows a partial page. The folder is not synced: that would cost a second
    // device flush per page (a third of a 1-bit page's time) only to make the new name, rather
    // than the page, survive a power cut. Gives false, with errno set, when the rename fails.
    bool Commit();

private:
    bool Probe(const std::string& finalPath);
    bool Create();

    int folder_ = -1;
    int fd_ = -1;
    bool handedOver_ = false;
    bool committed_ = false;
    bool replacing_ = false;
    mode_t keptMode_ = 0;
    uid_t keptOwner_ = 0;
    gid_t keptGroup_ = 0;
    std::string finalName_;
    std::string tempName_;
};

} // namespace vellory
