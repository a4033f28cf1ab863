#include "sane/SavedSource.h"

#include "files/ConfigFolder.h"
#include "files/FileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// A device name is a line of text; more than this is no saved source.
constexpr std::size_t kMaxBytes = 4096;

} // namespace

std::string SavedSource::Path() {
    const std::string folder = UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Ostrelle/vellory-source";
}

std::string SavedSource::Load() {
    const std::string path = Path();
    if (path.empty()) {
        return {};
    }
    // Opened without blocking and checked before it is read: a FIFO or a device put in the
    // file's place would hang a plain open or read, and both programs with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    std::string text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[kMaxBytes];
        std::size_t filled = 0;
        while (filled < sizeof buffer) {
            const ssize_t got = ::read(fd, buffer + filled, sizeof buffer - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        text.assign(buffer, filled);
    }
    ::close(fd);
    return text.substr(0, text.find('\n'));
}

bool SavedSource::Save(const std::string& deviceName) {
    const std::string path = Path();
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // Replaced whole through a staging file of its own, so that a crash never leaves half a name
    // behind and two programs that save at once never write the same file. Like the settings
    // file, it is the user's own: a new one is readable by its owner alone.
    return ReplaceFileContents(path, deviceName + '\n', 0600);
}

} // namespace vellory
