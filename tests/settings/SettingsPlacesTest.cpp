// The settings file in the places real users have: hand-edited files with entries of others,
// files made read-only, no usable temporary folder, files of any size, a relative
// XDG_CONFIG_HOME. The read-only case runs as an ordinary user in a child process (the tests run
// as root, who may write any file).
#include "tests/settings/ActiveLines.h"
#include "tests/settings/ConfigHome.h"
#include "tests/settings/StoreOperations.h"
#include "tests/settings/StoredSettingsCompare.h"
#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellory {
namespace {

namespace fs = std::filesystem;
using Lines = std::map<std::string, std::string>;

using test::ActiveLines;
using test::kFirst;
using test::kSecond;

using test::Disable;
using test::Load;
using test::Save;

// A file as the program writes it, for a hand to add to.
std::string FileOf(const StoredSettings& s) {
    std::string text = "[General]\n";
    for (const auto& [name, value] : ActiveLines(s)) {
        text += name + "=" + value + "\n";
    }
    return text;
}

// Whether `lines` hold every value of `s` as the program writes it.
std::string MissingValues(const Lines& lines, const StoredSettings& s) {
    std::string missing;
    for (const auto& [name, value] : ActiveLines(s)) {
        const auto found = lines.find(name);
        if (found == lines.end() || found->second != value) {
            missing += name + " ";
        }
    }
    return missing;
}

class SettingsPlacesTest : public ::testing::Test {
protected:
    test::ConfigHome home;
};

// Case 7: an entry of another program that QSettings cannot write back as it found it ("=x"
// comes back as "=@Invalid()") no longer blocks every later save and removal.
TEST_F(SettingsPlacesTest, ForeignEntryQSettingsRewritesBlocksNoSaveNorRemoval) {
    home.WriteSettingsFile(FileOf(kFirst) + "=x\nForeign=kept\n");
    ASSERT_EQ(Load(), kFirst);

    Save(kSecond);
    EXPECT_EQ(MissingValues(home.StoredLines(), kSecond), "");
    EXPECT_EQ(home.StoredLines()["Foreign"], "kept")
        << "foreign entries are kept where they can be";
    EXPECT_EQ(Load(), kSecond);

    Disable();
    EXPECT_EQ(home.StoredLines()["IgnoreRegistry"], "1");
    EXPECT_EQ(Load(), std::nullopt);
}

TEST_F(SettingsPlacesTest, NoRandomForeignLineBlocksASave) {
    std::mt19937 random(10);
    const std::string alphabet = "abcXYZ019 =@\\\"[](),;#%/\t";
    std::uniform_int_distribution<std::size_t> length(1, 16);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    int blocked = 0;
    std::string example;
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (std::size_t n = length(random); n > 0; --n) {
            line += alphabet[pick(random)];
        }
        home.WriteSettingsFile(FileOf(kFirst) + line + "\n");
        Save(kSecond);
        if (Load() != kSecond) {
            ++blocked;
            example = line;
        }
    }
    EXPECT_EQ(blocked, 0) << "of 200 foreign lines blocked the save, e.g. \"" << example << "\"";
}

// Case 8: a settings file the user cannot open for writing counts as absent and is never
// replaced: a save or removal changes nothing on disk.
TEST_F(SettingsPlacesTest, ReadOnlyFileLoadsNothingAndIsNeverReplaced) {
    if (!test::CanBecomeUser()) {
        GTEST_SKIP() << "needs root to run the case as an ordinary user";
    }
    Save(kFirst);
    test::GiveToUser(home.Path());
    ASSERT_EQ(::chmod(home.SettingsFile().c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(home.SettingsFile().c_str(), &before), 0);
    const std::string bytes = test::FileText(home.SettingsFile());
    const std::vector<std::string> entries = home.Entries();

    const test::ChildEnd end = test::InChild([] {
        if (!test::BecomeUser()) {
            return std::string("cannot become the user");
        }
        std::string report = Load() ? "loaded" : "nothing";
        Save(kSecond);
        Disable();
        report += Load() ? " loaded" : " nothing";
        return report;
    });

    EXPECT_EQ(end.report, "nothing nothing");
    EXPECT_EQ(test::FileText(home.SettingsFile()), bytes);
    struct stat after {};
    ASSERT_EQ(::stat(home.SettingsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(home.Entries(), entries);
}

// Case 9: loading parses the file in memory: with no usable temporary folder it still loads,
// and it never writes to one.
TEST_F(SettingsPlacesTest, LoadingNeedsNoTemporaryFolder) {
    Save(kFirst);
    std::ofstream(home.Path() + "/a-file") << "not a folder";
    for (const std::string& folder : {home.Path() + "/missing", home.Path() + "/a-file"}) {
        test::ScopedEnvironment tmpdir("TMPDIR", folder);
        EXPECT_EQ(Load(), kFirst) << folder;
    }
    test::TempDir temporary;
    test::ScopedEnvironment tmpdir("TMPDIR", temporary.Path());
    EXPECT_EQ(Load(), kFirst);
    Save(kSecond);
    EXPECT_EQ(Load(), kSecond);
    EXPECT_TRUE(fs::is_empty(temporary.Path()));
}

// Case 10: a file of more than 1 MiB is no settings file: it loads nothing and a save replaces
// it, as for a corrupt file.
TEST_F(SettingsPlacesTest, FileOfMoreThanOneMebibyteIsNoSettingsFile) {
    home.WriteSettingsFile(FileOf(kFirst) + "Padding=" + std::string(1024 * 1024, 'x') + "\n");

    EXPECT_EQ(Load(), std::nullopt);
    Save(kSecond);
    EXPECT_EQ(home.StoredLines(), ActiveLines(kSecond));
    EXPECT_EQ(Load(), kSecond);
}

TEST_F(SettingsPlacesTest, FileOfExactlyOneMebibyteStillLoads) {
    std::string text = FileOf(kFirst) + "Padding=";
    text += std::string(1024 * 1024 - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), 1024u * 1024u);
    home.WriteSettingsFile(text);

    EXPECT_EQ(Load(), kFirst);
}

// Case 12: a relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say, so the
// settings file lies in ~/.config beside the saved source, not wherever the program was started.
TEST(SettingsConfigFolderTest, RelativeXdgConfigHomeIsIgnored) {
    test::TempDir userHome;
    test::TempDir startedIn;
    const test::ScopedEnvironment home("HOME", userHome.Path());
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", std::string("relative-config"));
    const fs::path previous = fs::current_path();
    fs::current_path(startedIn.Path());

    Save(kFirst);
    const std::optional<StoredSettings> loaded = Load();

    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(userHome.Path() + "/.config/Ostrelle/Vellory.conf"));
    EXPECT_TRUE(fs::is_empty(startedIn.Path()));
    EXPECT_EQ(loaded, kFirst);
}

} // namespace
} // namespace vellory
