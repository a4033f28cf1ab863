#include "sane/SavedSource.h"

#include "files/ConfigFolder.h"
#include "files/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// A device name is a line of text; more than this is no saved source.
constexpr std::size_t kMaxBytes = 4096;

constexpr const char* kNoFolder = "there is no configuration folder: no home folder is known";

// The whole file, up to a size no saved source reaches.
Result<std::string> ReadFile() {
    const std::string path = SavedSource::Path();
    if (path.empty()) {
        return Failure{kNoFolder};
    }
    // Opened without blocking and checked before it is read: a FIFO or a device put in the
    // file's place would hang a plain open or read, and both programs with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Failure{"cannot read \"" + path + "\": " + std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failure{"\"" + path + "\" is not a regular file"};
    }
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
    ::close(fd);
    return std::string(buffer, filled);
}

} // namespace

std::string SavedSource::Path() {
    const std::string folder = UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Ostrelle/vellory-source";
}

Result<std::string> SavedSource::Load() {
    Result<DeviceInfo> device = LoadDevice();
    if (!device) {
        return Failure{device.Error()};
    }
    return device->name;
}

Result<DeviceInfo> SavedSource::LoadDevice() {
    Result<std::string> text = ReadFile();
    if (!text) {
        return Failure{text.Error()};
    }
    std::istringstream lines(*text);
    DeviceInfo device;
    for (std::string* field : {&device.name, &device.vendor, &device.model, &device.type}) {
        if (!std::getline(lines, *field)) {
            break;
        }
    }
    return device;
}

Result<void> SavedSource::Save(const DeviceInfo& device) {
    const std::string path = Path();
    if (path.empty()) {
        return Failure{kNoFolder};
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // Replaced whole through a staging file of its own, so that a crash never leaves half a name
    // behind and two programs that save at once never write the same file. Like the settings
    // file, it is the user's own: a new one is readable by its owner alone.
    // A line break in a backend's text would shift the lines after it.
    const auto line = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text + '\n';
    };
    if (!ReplaceFileContents(
            path, line(device.name) + line(device.vendor) + line(device.model) + line(device.type),
            0600)) {
        return Failure{"cannot replace \"" + path + "\""};
    }
    return {};
}

} // namespace vellory
