#pragma once

#include "settings/StoredSettings.h"

#include <optional>

namespace vellory {

class ValueStore;

// Loads, saves and switches off the dialog's stored inputs. Each operation opens the value
// store, works and closes it; nothing is kept in between, and nothing is ever reported.
//
// The store holds six values: IgnoreRegistry, SaveOptions and UpdateStartIndex (numbers),
// OutputDirectory, FileNamePrintf and BeginningIndex (texts). Loading happens only where
// IgnoreRegistry reads as the number 0. Content this program never writes loads value by
// value as the control's initial state: a missing value, a text where a number belongs or a
// check state other than 0 and 1 as unchecked, a missing or non-text field as empty, an
// overlong text cut as the field's buffer cuts it. A missing or unreadable IgnoreRegistry
// loads nothing at all.
class SettingsStore {
public:
    explicit SettingsStore(ValueStore& store);

    // Nothing when the store is absent, unreadable, or switched off by IgnoreRegistry.
    std::optional<StoredSettings> LoadSettings();
    // Writes all six values, IgnoreRegistry = 0 among them, creating the store if needed.
    void SaveSettings(const StoredSettings& settings);
    // Writes IgnoreRegistry = 1 and leaves every other value as it is.
    void DisableStoredSettings();

private:
    ValueStore& store_;
};

} // namespace vellory
