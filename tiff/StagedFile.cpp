#include "tiff/StagedFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

std::uint64_t RandomBits() {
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

// Hidden, and ending in neither ".tif" nor anything a page template would normally give.
std::string TemporaryName() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".vellory-";
    for (std::uint64_t bits = RandomBits(), i = 0; i < 16; ++i, bits >>= 4) {
        name += kDigits[bits & 0xF];
    }
    return name + ".part";
}

} // namespace

StagedFile::StagedFile(const std::string& finalPath) {
    if (!Probe(finalPath) || !Create()) {
        if (folder_ >= 0) {
            ::close(folder_);
            folder_ = -1;
        }
    }
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (folder_ >= 0) {
        if (!committed_ && !tempName_.empty()) {
            ::unlinkat(folder_, tempName_.c_str(), 0);
        }
        ::close(folder_);
    }
}

bool StagedFile::Probe(const std::string& finalPath) {
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : finalPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return false;
    }
    struct stat status {};
    if (::fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const bool absent = errno == ENOENT;
        finalName_ = name;
        return absent;
    }
    if (S_ISLNK(status.st_mode)) {
        // Replace the file the link names and keep the link. A dangling link is written
        // through in place, which creates the file it names.
        char* resolved = ::realpath(finalPath.c_str(), nullptr);
        if (resolved == nullptr) {
            return false;
        }
        const std::string target = resolved;
        std::free(resolved);
        ::close(folder_);
        folder_ = -1;
        if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        return Probe(target);
    }
    // Anything but a plain file (a folder, a device, a FIFO) is left to libtiff's own open,
    // which refuses or writes it exactly as it would without staging. So is a file this
    // process may not write: renaming over it would succeed where an open would not.
    if (!S_ISREG(status.st_mode) || ::faccessat(folder_, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    replacing_ = true;
    keptMode_ = status.st_mode & 07777;
    keptOwner_ = status.st_uid;
    keptGroup_ = status.st_gid;
    finalName_ = name;
    return true;
}

bool StagedFile::Create() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string name = TemporaryName();
        // 0666 lets the umask and the folder's default ACL give the mode a new file gets.
        const int fd =
            ::openat(folder_, name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        tempName_ = name;
        fd_ = fd;
        // The replaced page keeps its owner where this process may give it (it may as root,
        // in a shared folder); otherwise it belongs to whoever wrote it, as a new file would.
        if (replacing_) {
            [[maybe_unused]] const int owned = ::fchown(fd_, keptOwner_, keptGroup_);
        }
        if (replacing_ && ::fchmod(fd_, keptMode_) != 0) {
            ::close(fd_);
            fd_ = -1;
            ::unlinkat(folder_, tempName_.c_str(), 0);
            tempName_.clear();
            return false;
        }
        return true;
    }
    return false;
}

void StagedFile::HandOver() {
    fd_ = -1;
    handedOver_ = true;
}

bool StagedFile::Commit() {
    if (folder_ < 0 || tempName_.empty() ||
        ::renameat(folder_, tempName_.c_str(), folder_, finalName_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace vellory
