#pragma once

#include "tests/support/TempDir.h"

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
    ConfigHome();
    ~ConfigHome();
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

    const std::string& Path() const { return dir_.Path(); }
    // Where the settings file belongs: <Path>/Ostrelle/Vellory.conf.
    std::string SettingsFile() const;

    // Writes the settings file by hand, creating its folder.
    void WriteSettingsFile(std::string_view content) const;
    // The file's "Name=value" lines, values as they stand in the file.
    std::map<std::string, std::string> StoredLines() const;
    // Every path below Path(), relative and sorted: what the store left on disk.
    std::vector<std::string> Entries() const;

    // Gives the settings file a modification time it never had. QSettings reuses what it last
    // read or wrote of a file, in its own types, while the file's size and time are unchanged;
    // a test that wants to see what the file itself brings back, as the next start of the
    // program would, calls this first.
    void ForgetReadsOfThisProcess() const;

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

} // namespace vellory::test
