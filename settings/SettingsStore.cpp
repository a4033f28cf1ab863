/*
 * Moves the dialog's stored inputs to and from a ValueStore, with one open and one Close per
 * operation. IgnoreRegistry is the switch between the operations: a save sets it to 0, disabling
 * sets it to 1, and a load goes on only where it reads 0. Texts are cut to the field's size both
 * when loaded and when saved.
 */
#include "settings/SettingsStore.h"

#include "settings/FieldText.h"
#include "settings/ValueStore.h"

namespace vellory {

namespace {

constexpr std::string_view kIgnoreRegistry = "IgnoreRegistry";
constexpr std::string_view kSaveOptions = "SaveOptions";
constexpr std::string_view kUpdateStartIndex = "UpdateStartIndex";
constexpr std::string_view kOutputDirectory = "OutputDirectory";
constexpr std::string_view kFileNamePrintf = "FileNamePrintf";
constexpr std::string_view kBeginningIndex = "BeginningIndex";

// A check box knows 0 and 1 only; anything else leaves it as it starts, unchecked.
std::uint32_t CheckState(std::optional<std::uint32_t> stored) {
    // An empty optional is unequal to 1u, so a missing value gives 0, as a stored 2 does.
    return stored == 1u ? 1u : 0u;
}

std::string Field(const std::optional<std::string>& stored) {
    return stored ? CutFieldText(*stored) : std::string();
}

} // namespace

// Only a reference is kept, so the store must outlive this object.
SettingsStore::SettingsStore(ValueStore& store) : store_(store) {}

std::optional<StoredSettings> SettingsStore::LoadSettings() {
    if (!store_.OpenExisting()) {
        return std::nullopt;
    }
    // Only a store this program saved holds IgnoreRegistry = 0; without it nothing else can be
    // trusted to be ours.
    if (store_.ReadNumber(kIgnoreRegistry) != 0u) {
        // An empty optional is unequal to 0u, so a missing switch ends the load just as a 1 does.
        store_.Close();
        return std::nullopt;
    }
    StoredSettings settings;
    settings.saveOptions = CheckState(store_.ReadNumber(kSaveOptions));
    settings.updateStartIndex = CheckState(store_.ReadNumber(kUpdateStartIndex));
    settings.outputDirectory = Field(store_.ReadText(kOutputDirectory));
    settings.fileNamePrintf = Field(store_.ReadText(kFileNamePrintf));
    settings.beginningIndex = Field(store_.ReadText(kBeginningIndex));
    store_.Close();
    return settings;
}

void SettingsStore::SaveSettings(const StoredSettings& settings) {
    if (!store_.OpenOrCreate()) {
        return;
    }
    store_.WriteNumber(kUpdateStartIndex, settings.updateStartIndex);
    store_.WriteNumber(kSaveOptions, settings.saveOptions);
    // Turns loading on again after DisableStoredSettings.
    store_.WriteNumber(kIgnoreRegistry, 0);
    store_.WriteText(kOutputDirectory, CutFieldText(settings.outputDirectory));
    store_.WriteText(kFileNamePrintf, CutFieldText(settings.fileNamePrintf));
    store_.WriteText(kBeginningIndex, CutFieldText(settings.beginningIndex));
    // A store that buffers its writes saves them only at this call.
    store_.Close();
}

void SettingsStore::DisableStoredSettings() {
    if (!store_.OpenOrCreate()) {
        return;
    }
    store_.WriteNumber(kIgnoreRegistry, 1);
    store_.Close();
}

} // namespace vellory
