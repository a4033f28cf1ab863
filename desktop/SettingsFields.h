#pragma once

#include <string>

namespace vellory {

class SettingsStore;

// The five controls of a desktop dialog that its stored settings fill at start and that are
// saved from on exit: the boxes IDC_SAVE_SETTINGS and IDC_UPDATE_INDEX, the fields
// IDC_OUTPUT_DIRECTORY, IDC_FILENAME_PRINTF and IDC_BEGINNING_INDEX. Each dialog reaches them
// through its own toolkit; which value goes to which control, and in which order, is settled
// here once for both.
class SettingsFields {
public:
    virtual bool Checked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    // Texts are UTF-8.
    virtual std::string Text(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;

protected:
    ~SettingsFields() = default;
};

// At start: fills the controls from the store when it has settings to load (box 1011, box 1010,
// then fields 1000, 1002 and 1003, in that order) and leaves them as they are otherwise. True
// when it filled them.
bool LoadStoredSettings(SettingsStore& store, SettingsFields& fields);
// On exit: saves the five values while the save box is ticked, and nothing otherwise.
void SaveStoredSettings(SettingsFields& fields, SettingsStore& store);

} // namespace vellory
