#pragma once

#include <string>

namespace vellory {

// The device chosen with Select Source, kept per user in the library's own small file
// (vellory-source in the Ostrelle folder of UserConfigFolder(), beside the settings file), as a
// scanner source manager keeps its default source, apart from the program's stored settings.
class SavedSource {
public:
    // Empty when the user has no configuration folder.
    static std::string Path();
    // Empty when nothing was saved or the file cannot be read; anything but a regular file there
    // is not read at all.
    static std::string Load();
    // Refuses to replace anything but a regular file.
    static bool Save(const std::string& deviceName);
};

} // namespace vellory
