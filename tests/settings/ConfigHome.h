#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellory::test {

// A temporary XDG_CONFIG_HOME for one test, so that no test reaches the user's own ~/.config,
// and a look at the settings file that does not go through QSettings.
class ConfigHome {
public:
    // A new folder in `parent`; the system's temporary folder when it is empty.
    explicit ConfigHome(const std::string& parent = "");
    ~ConfigHome();
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

    const std::string& Path() const { return path_; }
    // Where the settings file belongs: <Path>/Ostrelle/Vellory.conf.
    std::string SettingsFile() const;

    // Writes the settings file by hand, creating its folder.
    void WriteSettingsFile(std::string_view content) const;
    // The file's "Name=value" lines, values as they stand in the file.
    std::map<std::string, std::string> StoredLines() const;
    // Every path below Path(), relative and sorted: what the store left on disk.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
    std::optional<std::string> previous_;
};

} // namespace vellory::test
