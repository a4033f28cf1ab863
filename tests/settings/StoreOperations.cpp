#include "tests/settings/StoreOperations.h"

#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"

namespace vellory::test {

void Save(const StoredSettings& settings) {
    QSettingsValueStore store;
    SettingsStore(store).SaveSettings(settings);
}

void Disable() {
    QSettingsValueStore store;
    SettingsStore(store).DisableStoredSettings();
}

std::optional<StoredSettings> Load() {
    QSettingsValueStore store;
    return SettingsStore(store).LoadSettings();
}

} // namespace vellory::test
