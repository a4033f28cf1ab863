/*
 * Checks how stored settings travel between a SettingsStore and the dialog's controls, in both
 * directions. The store works on an in-memory value store, and the controls are maps that log each
 * call to a setter. Loading is judged by that log, including its order, and saving by what the
 * store gives back afterwards.
 */
#include "desktop/SettingsFields.h"

#include "scan/ControlIds.h"
#include "settings/SettingsStore.h"
#include "tests/settings/MemoryValueStore.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vellory::test {
namespace {

// The dialog's five controls in maps, every change written down in order.
class RecordedFields : public SettingsFields {
public:
    // Reading an id that was never set adds it as unticked, or as empty text in Text, and logs
    // nothing. Tests that fill the maps directly also bypass the log, so changes holds only what
    // came through the setters.
    bool Checked(int id) override { return checks[id]; }
    void SetChecked(int id, bool checked) override {
        checks[id] = checked;
        changes.push_back("check " + std::to_string(id) + (checked ? " on" : " off"));
    }
    std::string Text(int id) override { return texts[id]; }
    void SetText(int id, const std::string& text) override {
        texts[id] = text;
        changes.push_back("text " + std::to_string(id) + " " + text);
    }

    std::map<int, bool> checks;
    std::map<int, std::string> texts;
    std::vector<std::string> changes;
};

class SettingsFieldsTest : public ::testing::Test {
protected:
    MemoryValueStore values_;
    SettingsStore store_{values_};
    RecordedFields fields_;
};

TEST_F(SettingsFieldsTest, StoredSettingsFillTheBoxesThenTheFieldsInTheDialogsOrder) {
    store_.SaveSettings({1, 0, "/srv/scans", "page%03d.tif", "12abc"});
    EXPECT_TRUE(LoadStoredSettings(store_, fields_));
    // The first value, 1, becomes "check 1011 on" and the second, 0, "check 1010 off". The index
    // text "12abc" arrives whole, as loading does not reduce it to a number.
    EXPECT_EQ(fields_.changes, (std::vector<std::string>{
                                   "check 1011 on",
                                   "check 1010 off",
                                   "text 1000 /srv/scans",
                                   "text 1002 page%03d.tif",
                                   "text 1003 12abc",
                               }));
}

TEST_F(SettingsFieldsTest, WithoutStoredSettingsNoControlChanges) {
    fields_.texts[IDC_OUTPUT_DIRECTORY] = "typed";
    EXPECT_FALSE(LoadStoredSettings(store_, fields_));
    store_.SaveSettings({1, 1, "/srv", "%d.tif", "1"});
    // Values were saved just before, so this covers a store that was filled and then disabled,
    // where the first load met one that was never written.
    store_.DisableStoredSettings();
    EXPECT_FALSE(LoadStoredSettings(store_, fields_));
    EXPECT_TRUE(fields_.changes.empty());
    EXPECT_EQ(fields_.texts[IDC_OUTPUT_DIRECTORY], "typed");
}

TEST_F(SettingsFieldsTest, LeavingSavesTheFiveValuesOnlyWhileTheSaveBoxIsTicked) {
    fields_.texts = {{IDC_OUTPUT_DIRECTORY, "out dir"},
                     {IDC_FILENAME_PRINTF, "%04d.tif"},
                     {IDC_BEGINNING_INDEX, "7"}};
    fields_.checks = {{IDC_SAVE_SETTINGS, false}, {IDC_UPDATE_INDEX, true}};
    SaveStoredSettings(fields_, store_);
    // With the save box unticked the value store is not even created, which is more than
    // LoadSettings finding nothing.
    EXPECT_FALSE(values_.exists);
    EXPECT_FALSE(store_.LoadSettings().has_value());

    // The order matters: the second pass has to overwrite the stored 1 with 0, so an unticked
    // update box must be written out and not just skipped.
    for (const bool updateIndex : {true, false}) {
        fields_.checks = {{IDC_SAVE_SETTINGS, true}, {IDC_UPDATE_INDEX, updateIndex}};
        SaveStoredSettings(fields_, store_);
        EXPECT_EQ(store_.LoadSettings(),
                  (StoredSettings{1, updateIndex ? 1u : 0u, "out dir", "%04d.tif", "7"}));
    }
    EXPECT_TRUE(fields_.changes.empty());
}

} // namespace
} // namespace vellory::test
