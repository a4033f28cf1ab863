/*
 * Runs each operation on the user's real settings, in the registry on Windows and through
 * QSettings elsewhere, with a store built for that call and destroyed at its end, so calls share
 * no store object.
 */
#include "tests/settings/StoreOperations.h"

#include "settings/SettingsStore.h"
#ifdef _WIN32
#include "settings/RegistryValueStore.h"
#else
#include "settings/QSettingsValueStore.h"
#endif

namespace vellory::test {

namespace {

#ifdef _WIN32
using UserStore = RegistryValueStore;
#else
using UserStore = QSettingsValueStore;
#endif

} // namespace

void Save(const StoredSettings& settings) {
    UserStore store;
    SettingsStore(store).SaveSettings(settings);
}

void Disable() {
    UserStore store;
    SettingsStore(store).DisableStoredSettings();
}

std::optional<StoredSettings> Load() {
    UserStore store;
    return SettingsStore(store).LoadSettings();
}

} // namespace vellory::test
