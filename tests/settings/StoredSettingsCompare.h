/*
 * Gives tests equality and readable output for StoredSettings, in its own namespace so that
 * GoogleTest and std::optional comparisons find both by argument-dependent lookup.
 */
#pragma once

#include "settings/StoredSettings.h"

#include <ostream>
#include <tuple>

namespace vellory {

// A new field must be added to both ties at the same position, or sets differing only in it would
// compare equal.
inline bool operator==(const StoredSettings& a, const StoredSettings& b) {
    return std::tie(a.saveOptions, a.updateStartIndex, a.outputDirectory, a.fileNamePrintf,
                    a.beginningIndex) == std::tie(b.saveOptions, b.updateStartIndex,
                                                  b.outputDirectory, b.fileNamePrintf,
                                                  b.beginningIndex);
}

// Lets GoogleTest show a mismatch field by field.
inline void PrintTo(const StoredSettings& s, std::ostream* out) {
    *out << "{saveOptions " << s.saveOptions << ", updateStartIndex " << s.updateStartIndex
         << ", outputDirectory \"" << s.outputDirectory << "\" (" << s.outputDirectory.size()
         << " bytes), fileNamePrintf \"" << s.fileNamePrintf << "\", beginningIndex \""
         << s.beginningIndex << "\"}";
}

} // namespace vellory
