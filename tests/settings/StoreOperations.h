#pragma once

#include "settings/StoredSettings.h"

#include <optional>

namespace vellory::test {

// Each call is one operation of a run of the program on the real settings file (on Windows, the
// registry key), with a store of its own, as the dialog makes them.
void Save(const StoredSettings& settings);
void Disable();
std::optional<StoredSettings> Load();

} // namespace vellory::test
