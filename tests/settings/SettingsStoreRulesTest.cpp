/*
 * Runs one load, save or disable per table row against an in-memory store and checks the exact
 * sequence of store calls as well as the result. A row describes the store's starting state and
 * the journal expected from it. An extra read, a changed write order or a missing close therefore
 * fails the row even when the values come out right. Rows whose store cannot be opened expect the
 * open attempt alone, with nothing after it.
 */
#include "settings/SettingsStore.h"
#include "tests/settings/MemoryValueStore.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vellory {
namespace {

using test::MemoryValueStore;

enum class Operation { Load, Save, Disable };

struct Case {
    const char* name;
    bool exists;
    bool canCreate;
    // Used only when `exists` is true; rows with an absent store pass 0 just to fill the position.
    std::uint32_t ignoreRegistry;
    Operation operation;
    std::vector<std::string> journal;
    // Stays nullopt in the save and disable rows, as only a load assigns the result compared with
    // it.
    std::optional<StoredSettings> loaded;
};

// The two sets differ in every field except saveOptions, so values taken from the wrong set show
// up. "abc" as the beginning index checks that the text reaches the store as given, without being
// turned into a number.
const StoredSettings kStored{1, 0, "/srv/scans", "page%03d.tif", "12"};
const StoredSettings kSaved{1, 1, "/home/me/batch", "scan-%d.tif", "abc"};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SettingsStoreRulesTest : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsStoreRulesTest, ReadsAndWritesInOrderBetweenOneOpenAndOneClose) {
    const Case& c = GetParam();
    MemoryValueStore store;
    store.exists = c.exists;
    store.canCreate = c.canCreate;
    if (c.exists) {
        store.values = {{"IgnoreRegistry", c.ignoreRegistry},
                        {"SaveOptions", kStored.saveOptions},
                        {"UpdateStartIndex", kStored.updateStartIndex},
                        {"OutputDirectory", kStored.outputDirectory},
                        {"FileNamePrintf", kStored.fileNamePrintf},
                        {"BeginningIndex", kStored.beginningIndex}};
    }
    // Copied before the operation runs, so that a load can be shown to change no value.
    const auto before = store.values;

    SettingsStore settings(store);
    std::optional<StoredSettings> loaded;
    switch (c.operation) {
    case Operation::Load:
        loaded = settings.LoadSettings();
        break;
    case Operation::Save:
        settings.SaveSettings(kSaved);
        break;
    case Operation::Disable:
        settings.DisableStoredSettings();
        break;
    }

    EXPECT_EQ(store.journal, c.journal);
    EXPECT_EQ(loaded, c.loaded);
    if (c.operation == Operation::Load) {
        EXPECT_EQ(store.values, before);
    }
}

// Shared by the absent and the ignored store: a save does not look at the old values, and its
// IgnoreRegistry=0 makes ignored settings active again. Numbers are journaled bare and strings in
// quotes.
const std::vector<std::string> kSaveJournal{"open or create",
                                            "write UpdateStartIndex=1",
                                            "write SaveOptions=1",
                                            "write IgnoreRegistry=0",
                                            "write OutputDirectory=\"/home/me/batch\"",
                                            "write FileNamePrintf=\"scan-%d.tif\"",
                                            "write BeginningIndex=\"abc\"",
                                            "close"};

// Both disable rows that can open the store expect the same single write, so the other five values
// are neither read nor cleared. The last argument turns the row's name into the test's suffix, so
// names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, SettingsStoreRulesTest,
    ::testing::Values(
        // Loading never creates the store; an absent store needs no close.
        Case{"LoadAbsent", false, true, 0, Operation::Load, {"open existing"}, std::nullopt},
        Case{"LoadIgnored",
             true,
             true,
             1,
             Operation::Load,
             {"open existing", "read IgnoreRegistry", "close"},
             std::nullopt},
        Case{"LoadActive",
             true,
             true,
             0,
             Operation::Load,
             {"open existing", "read IgnoreRegistry", "read SaveOptions", "read UpdateStartIndex",
              "read OutputDirectory", "read FileNamePrintf", "read BeginningIndex", "close"},
             kStored},
        Case{"SaveAbsent", false, true, 0, Operation::Save, kSaveJournal, std::nullopt},
        Case{"SaveIgnored", true, true, 1, Operation::Save, kSaveJournal, std::nullopt},
        Case{"SaveUncreatable", false, false, 0, Operation::Save, {"open or create"}, std::nullopt},
        Case{"DisableAbsent",
             false,
             true,
             0,
             Operation::Disable,
             {"open or create", "write IgnoreRegistry=1", "close"},
             std::nullopt},
        Case{"DisableActive",
             true,
             true,
             0,
             Operation::Disable,
             {"open or create", "write IgnoreRegistry=1", "close"},
             std::nullopt},
        Case{"DisableUncreatable",
             false,
             false,
             0,
             Operation::Disable,
             {"open or create"},
             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory
