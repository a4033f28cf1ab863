#include "sane/ScannerSettingsFile.h"

#include "base/Result.h"
#include "files/ConfigFolder.h"
#include "files/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellory {

namespace {

// More than this is no file this program wrote: only what fits is read.
constexpr std::size_t kMaxBytes = 1024 * 1024;
// The scanners kept: a scanner that moved from port to port leaves a section under each name.
constexpr std::size_t kMaxScanners = 16;

constexpr std::string_view kOptionPrefix = "option.";

struct Section {
    std::string name;
    std::string vendor;
    std::string model;
    OptionTexts values;
};

std::string Escape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f || c == '=' || c == '[' || c == ']') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// nullopt for a backslash that starts no escape this file writes.
std::optional<std::string> Unescape(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            plain += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            plain += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return plain;
}

std::vector<Section> Parse(std::string_view text) {
    std::vector<Section> sections;
    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1); // an editor's line end
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            current = nullptr;
            const std::optional<std::string> name =
                line.back() == ']' ? Unescape(line.substr(1, line.size() - 2)) : std::nullopt;
            if (name && !name->empty()) {
                // A name given twice: the later section holds.
                std::erase_if(sections, [&](const Section& s) { return s.name == *name; });
                current = &sections.emplace_back();
                current->name = *name;
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            continue;
        }
        const std::optional<std::string> key = Unescape(line.substr(0, equals));
        const std::optional<std::string> value = Unescape(line.substr(equals + 1));
        if (!key || !value) {
            continue;
        }
        if (*key == "vendor") {
            current->vendor = *value;
        } else if (*key == "model") {
            current->model = *value;
        } else if (key->starts_with(kOptionPrefix) && key->size() > kOptionPrefix.size()) {
            const std::string option = key->substr(kOptionPrefix.size());
            OptionTexts& values = current->values;
            const auto same = std::find_if(values.begin(), values.end(),
                                           [&](const auto& v) { return v.first == option; });
            if (same != values.end()) {
                same->second = *value;
            } else {
                values.emplace_back(option, *value);
            }
        }
    }
    return sections;
}

std::string Format(const std::vector<Section>& sections) {
    std::string text = "# Vellory: each scanner's settings as its window last closed.\n";
    for (const Section& section : sections) {
        text += "\n[" + Escape(section.name) + "]\n";
        text += "vendor=" + Escape(section.vendor) + "\n";
        text += "model=" + Escape(section.model) + "\n";
        for (const auto& [name, value] : section.values) {
            text += std::string(kOptionPrefix) + Escape(name) + "=" + Escape(value) + "\n";
        }
    }
    return text;
}

// The sections of the file at `path`: none when there is no file. Fails when the file cannot be
// read; anything but a regular file there is not read at all.
Result<std::vector<Section>> Read(const std::string& path) {
    // Opened without blocking and checked before it is read: a FIFO or a device put in the
    // file's place would hang a plain open or read, and the program with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::vector<Section>();
        }
        return Failure{"cannot read \"" + path + "\""};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failure{"\"" + path + "\" is not a regular file"};
    }
    std::string text(kMaxBytes, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        failed = got < 0;
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed) {
        return Failure{"cannot read \"" + path + "\""};
    }
    text.resize(filled);
    if (filled == kMaxBytes) {
        // Cut off: the last line may be half of one.
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n'));
    }
    return Parse(text);
}

} // namespace

std::string ScannerSettingsFile::DefaultPath() {
    const std::string folder = UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Ostrelle/vellory-scanners";
}

ScannerSettingsFile::ScannerSettingsFile(std::string path) : path_(std::move(path)) {}

std::optional<OptionTexts> ScannerSettingsFile::Load(const DeviceInfo& device) {
    if (path_.empty()) {
        return std::nullopt;
    }
    const Result<std::vector<Section>> sections = Read(path_);
    if (!sections) {
        return std::nullopt;
    }
    for (const Section& section : *sections) {
        if (section.name == device.name) {
            return section.values;
        }
    }
    if (device.vendor.empty() && device.model.empty()) {
        return std::nullopt;
    }
    // The same kind of scanner under another name, the most recently saved first.
    for (auto section = sections->rbegin(); section != sections->rend(); ++section) {
        if (section->vendor == device.vendor && section->model == device.model) {
            return section->values;
        }
    }
    return std::nullopt;
}

void ScannerSettingsFile::Save(const DeviceInfo& device, const OptionTexts& values) {
    if (path_.empty() || device.name.empty()) {
        return;
    }
    // A file that is there but cannot be read keeps the other scanners' values: it is left as
    // it is.
    Result<std::vector<Section>> sections = Read(path_);
    if (!sections) {
        return;
    }
    Section saved{device.name, device.vendor, device.model, values};
    const auto old = std::find_if(sections->begin(), sections->end(),
                                  [&](const Section& s) { return s.name == device.name; });
    if (old != sections->end()) {
        if (saved.vendor.empty() && saved.model.empty()) {
            // Opened by its name alone, without a search that tells vendor and model.
            saved.vendor = old->vendor;
            saved.model = old->model;
        }
        sections->erase(old);
    }
    sections->push_back(std::move(saved));
    if (sections->size() > kMaxScanners) {
        sections->erase(sections->begin(), sections->end() - kMaxScanners);
    }
    // Every section must be read back: long gamma tables can make a few scanners more than a
    // read takes, and the oldest go first.
    std::string text = Format(*sections);
    while (text.size() > kMaxBytes && sections->size() > 1) {
        sections->erase(sections->begin());
        text = Format(*sections);
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    // Replaced whole, so that a crash never leaves half a section and two programs that save at
    // once never write the same file; the user's own, as the settings file is.
    ReplaceFileContents(path_, text, 0600);
}

void ScannerSettingsFile::Forget() {
    struct stat status {};
    if (!path_.empty() && ::lstat(path_.c_str(), &status) == 0 &&
        (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
        ::unlink(path_.c_str());
    }
}

} // namespace vellory
