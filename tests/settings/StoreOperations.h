#pragma once

#include "settings/StoredSettings.h"

#include <optional>

namespace vellory::test {

// Each call is one operation of a run of the program on the real settings file (on Windows, the
// registry key), with a store of its own, as the dialog makes them.
void Save(const StoredSettings& settings);
void Disable();
std::optional<StoredSettings> Load();

// Two sets of inputs a user saves, one after the other.
inline const StoredSettings kFirst{1, 0, "/srv/scans/first", "page%03d.tif", "1"};
inline const StoredSettings kSecond{1, 1, "/home/me/second batch", "scan-%d.tiff", "42"};

} // namespace vellory::test
