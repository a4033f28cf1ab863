#pragma once

#include "settings/StoredSettings.h"

#include <map>
#include <string>

namespace vellory::test {

// The lines of a settings file in use that holds `s`, as the program writes them and
// ConfigHome::StoredLines reads them back.
inline std::map<std::string, std::string> ActiveLines(const StoredSettings& s) {
    return {{"IgnoreRegistry", "0"},
            {"SaveOptions", std::to_string(s.saveOptions)},
            {"UpdateStartIndex", std::to_string(s.updateStartIndex)},
            {"OutputDirectory", s.outputDirectory},
            {"FileNamePrintf", s.fileNamePrintf},
            {"BeginningIndex", s.beginningIndex}};
}

} // namespace vellory::test
