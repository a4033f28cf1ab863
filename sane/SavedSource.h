#pragma once

#include <string>

namespace vellory {

// The device chosen with Select Source, kept per user in the library's own small file
// ($XDG_CONFIG_HOME/Ostrelle/vellory-source, else ~/.config/...), as a scanner source manager
// keeps its default source, apart from the program's stored settings.
class SavedSource {
public:
    static std::string Path();
    // Empty when nothing was saved or the file cannot be read.
    static std::string Load();
    static bool Save(const std::string& deviceName);
};

} // namespace vellory
