/*
 * Copies five values between a dialog's controls and the settings store, one function for each
 * direction, reaching the controls through SettingsFields alone.
 */
#include "desktop/SettingsFields.h"

#include "scan/ControlIds.h"
#include "settings/SettingsStore.h"
#include "settings/StoredSettings.h"

namespace vellory {

bool LoadStoredSettings(SettingsStore& store, SettingsFields& fields) {
    const std::optional<StoredSettings> stored = store.LoadSettings();
    if (!stored) {
        return false;
    }
    // Any nonzero number ticks a box: a stored 2 loads as ticked and, if still ticked on exit, is
    // saved as 1.
    fields.SetChecked(IDC_SAVE_SETTINGS, stored->saveOptions != 0);
    fields.SetChecked(IDC_UPDATE_INDEX, stored->updateStartIndex != 0);
    fields.SetText(IDC_OUTPUT_DIRECTORY, stored->outputDirectory);
    fields.SetText(IDC_FILENAME_PRINTF, stored->fileNamePrintf);
    fields.SetText(IDC_BEGINNING_INDEX, stored->beginningIndex);
    return true;
}

void SaveStoredSettings(SettingsFields& fields, SettingsStore& store) {
    // With the box clear, settings saved earlier are neither erased nor changed here.
    if (!fields.Checked(IDC_SAVE_SETTINGS)) {
        return;
    }
    StoredSettings settings;
    settings.saveOptions = 1;
    settings.updateStartIndex = fields.Checked(IDC_UPDATE_INDEX) ? 1 : 0;
    settings.outputDirectory = fields.Text(IDC_OUTPUT_DIRECTORY);
    settings.fileNamePrintf = fields.Text(IDC_FILENAME_PRINTF);
    settings.beginningIndex = fields.Text(IDC_BEGINNING_INDEX);
    store.SaveSettings(settings);
}

} // namespace vellory
