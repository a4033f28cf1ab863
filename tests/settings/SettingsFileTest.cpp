/*
 * Checks the settings store against real files written through QSettings, in a private config
 * folder for each test. The tests change the store through Save and Disable, and compare two views
 * of the result: what a load returns and what ConfigHome reads from the file itself. They cover
 * the moves between absent, active and ignored settings, texts that the file format could distort,
 * content from other hands, files that cannot be parsed, and places where nothing can be written.
 * Many of them depend on the order of loads and saves, because QSettings keeps parsed files in
 * memory for the whole process.
 */
#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/settings/ActiveLines.h"
#include "tests/settings/ConfigHome.h"
#include "tests/settings/StoreOperations.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace vellory {
namespace {

namespace fs = std::filesystem;
using Lines = std::map<std::string, std::string>;

using test::ActiveLines;
using test::kFirst;
using test::kSecond;

using test::Disable;
using test::Save;

// Runs in the same process as the saves before it, so whatever QSettings remembers of the file is
// still in play, unlike after a true restart.
std::optional<StoredSettings> LoadAtNextStart() {
    return test::Load();
}

class SettingsFileTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each starts with an empty folder and the
    // variable already set.
    test::ConfigHome home;
};

TEST_F(SettingsFileTest, LivesInTheUsersConfigFolderWhereQSettingsPutsIt) {
    Save(kFirst);

    EXPECT_TRUE(fs::is_regular_file(home.Path() + "/Ostrelle/Vellory.conf"));
    const QSettings reference(QSettings::NativeFormat, QSettings::UserScope, "Ostrelle", "Vellory");
    // Compared as paths, not as strings, so that a doubled slash makes no difference.
    EXPECT_EQ(fs::path(reference.fileName().toStdString()), fs::path(home.SettingsFile()));
}

// --- The three states and the events that move between them ---

enum class State { Absent, Active, Ignored, IgnoredAlone };
enum class Event { LeaveChecked, LeaveUnchecked, Remove };

struct Transition {
    State from;
    Event event;
    State to;
};

// The result becomes part of a test's name, so it may hold only letters, digits and underscores,
// and two states must not share one.
std::string Name(State s) {
    switch (s) {
    case State::Absent:
        return "Absent";
    case State::Active:
        return "Active";
    case State::Ignored:
        return "Ignored";
    case State::IgnoredAlone:
        return "IgnoredAlone";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // about an enumerator that has no case.
    return "";
}

std::string Name(Event e) {
    switch (e) {
    case Event::LeaveChecked:
        return "LeaveChecked";
    case Event::LeaveUnchecked:
        return "LeaveUnchecked";
    case Event::Remove:
        return "Remove";
    }
    return "";
}

class StateTableTest : public SettingsFileTest, public ::testing::WithParamInterface<Transition> {
protected:
    // Gets to a state by the store's own operations, starting from the empty folder. Ignored and
    // IgnoredAlone both end with Disable; the difference is whether a save came first and left
    // values behind.
    void Reach(State state) {
        switch (state) {
        case State::Absent:
            break;
        case State::Active:
            Save(kFirst);
            break;
        case State::Ignored:
            Save(kFirst);
            Disable();
            break;
        case State::IgnoredAlone:
            Disable();
            break;
        }
    }

    void Happen(Event event) {
        switch (event) {
        case Event::LeaveChecked:
            // Saves kSecond where Reach saved kFirst, so a value left over from before shows
            // wherever the two sets differ.
            Save(kSecond);
            break;
        case Event::LeaveUnchecked: // the dialog does not call the store
            break;
        case Event::Remove:
            Disable();
            break;
        }
    }
};

TEST_P(StateTableTest, MovesTheFileToTheNextState) {
    const Transition t = GetParam();
    Reach(t.from);
    Happen(t.event);

    // The values last saved: the event's own when it saved, else those of the earlier state.
    const StoredSettings& saved = t.event == Event::LeaveChecked ? kSecond : kFirst;
    // Removal is expected to change the switch and nothing else, so the ignored file is the active
    // one with a single line altered.
    Lines ignored = ActiveLines(saved);
    ignored["IgnoreRegistry"] = "1";

    switch (t.to) {
    case State::Absent:
        // The load goes before the look at the folder, so that anything it created would be found.
        EXPECT_EQ(LoadAtNextStart(), std::nullopt);
        EXPECT_TRUE(home.Entries().empty()) << "loading created something";
        break;
    case State::Active:
        // StoredLines returns all the lines with a name, so an unexpected extra key fails here as
        // well as a wrong value.
        EXPECT_EQ(home.StoredLines(), ActiveLines(saved));
        EXPECT_EQ(LoadAtNextStart(), saved);
        break;
    case State::Ignored:
        EXPECT_EQ(home.StoredLines(), ignored);
        EXPECT_EQ(LoadAtNextStart(), std::nullopt);
        break;
    case State::IgnoredAlone:
        // With no save before the removal there are no values to keep, so the switch must stand
        // alone.
        EXPECT_EQ(home.StoredLines(), (Lines{{"IgnoreRegistry", "1"}}));
        EXPECT_EQ(LoadAtNextStart(), std::nullopt);
        break;
    }
    // Loading leaves the file as it was.
    if (t.to != State::Absent) {
        // An exact list also rules out a lock or temporary file left beside the settings.
        EXPECT_EQ(home.Entries(), (std::vector<std::string>{"Ostrelle", "Ostrelle/Vellory.conf"}));
    }
}

// Four states times three events: the table has a row for each of the twelve pairs. LeaveUnchecked
// leads back to the state it started from, and Remove leads to Ignored only where values were
// saved before.
INSTANTIATE_TEST_SUITE_P(
    Events, StateTableTest,
    ::testing::Values(Transition{State::Absent, Event::LeaveChecked, State::Active},
                      Transition{State::Absent, Event::LeaveUnchecked, State::Absent},
                      Transition{State::Absent, Event::Remove, State::IgnoredAlone},
                      Transition{State::Active, Event::LeaveChecked, State::Active},
                      Transition{State::Active, Event::LeaveUnchecked, State::Active},
                      Transition{State::Active, Event::Remove, State::Ignored},
                      Transition{State::Ignored, Event::LeaveChecked, State::Active},
                      Transition{State::Ignored, Event::LeaveUnchecked, State::Ignored},
                      Transition{State::Ignored, Event::Remove, State::Ignored},
                      Transition{State::IgnoredAlone, Event::LeaveChecked, State::Active},
                      Transition{State::IgnoredAlone, Event::LeaveUnchecked, State::IgnoredAlone},
                      Transition{State::IgnoredAlone, Event::Remove, State::IgnoredAlone}),
    [](const auto& info) { return Name(info.param.from) + "_" + Name(info.param.event); });

TEST_F(SettingsFileTest, EveryLoadReadsTheFileAsItIsNow) {
    Save(kFirst);
    ASSERT_EQ(LoadAtNextStart(), kFirst);

    // Replaces the file behind the store's back, after a load has already seen the saved one, so
    // an answer from memory would give kFirst.
    home.WriteSettingsFile("[General]\nIgnoreRegistry=0\nSaveOptions=1\nUpdateStartIndex=1\n"
                           "OutputDirectory=/edited/by/hand\nFileNamePrintf=x%d\n"
                           "BeginningIndex=9\n");
    // One store object serves both loads below, so the second also shows that nothing is carried
    // over from the first once the file is gone.
    QSettingsValueStore store;
    EXPECT_EQ(SettingsStore(store).LoadSettings(),
              (StoredSettings{1, 1, "/edited/by/hand", "x%d", "9"}));

    fs::remove(home.SettingsFile());
    EXPECT_EQ(SettingsStore(store).LoadSettings(), std::nullopt);
}

TEST_F(SettingsFileTest, SavingWritesThroughALinkedFile) {
    const std::string elsewhere = home.Path() + "/dotfiles/Vellory.conf";
    fs::create_directories(home.Path() + "/dotfiles");
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // save reads it.
    std::ofstream(elsewhere) << "[General]\nIgnoreRegistry=1\n";
    fs::create_directories(home.Path() + "/Ostrelle");
    fs::create_symlink(elsewhere, home.SettingsFile());

    Save(kSecond);
    // A save that renamed a new file over the link would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(home.SettingsFile()));
    // Reads through the link, so this is the content of the file in dotfiles.
    EXPECT_EQ(home.StoredLines(), ActiveLines(kSecond));
    EXPECT_EQ(LoadAtNextStart(), kSecond);
}

TEST_F(SettingsFileTest, SavingKeepsTheFilesMode) {
    // The file stays between rounds, so the first save of the 0640 round meets the 0444 left by
    // the round before. A read-only file is expected to take the new values and stay read-only.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0444), fs::perms(0640)}) {
        Save(kFirst);
        // Set between the two saves, so that the second one has an existing mode to keep.
        fs::permissions(home.SettingsFile(), mode);
        Save(kSecond);
        EXPECT_EQ(fs::status(home.SettingsFile()).permissions(), mode);
        EXPECT_EQ(home.StoredLines(), ActiveLines(kSecond));
    }
}

// QSettings answers a read from memory while the file's size and time stay the same; on a disk
// that saves within a millisecond, as tmpfs does, a same-size save would otherwise go unseen.
TEST(SettingsQuickSavesTest, EveryLoadFindsTheSaveJustBeforeIt) {
    // /dev/shm is normally a tmpfs on Linux; without it the empty argument picks the system's
    // temporary folder, where the test still runs but may be less strict.
    test::ConfigHome home(fs::is_directory("/dev/shm") ? "/dev/shm" : "");
    int stale = 0;
    // Misses are counted instead of failing at once, since they depend on timing: 50 rounds of two
    // loads give the 100 in the message.
    for (int i = 0; i < 50; ++i) {
        Save(kFirst);
        stale += LoadAtNextStart() == kFirst ? 0 : 1;
        // Disabling turns the one digit of IgnoreRegistry from 0 to 1, so the file keeps its size
        // and only its time could betray the change.
        Disable();
        stale += LoadAtNextStart() == std::nullopt ? 0 : 1;
    }
    EXPECT_EQ(stale, 0) << "of 100 loads";
}

// --- Texts ---

class RoundTripTest : public SettingsFileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTripTest, TextComesBackByteForByte) {
    const std::string& text = GetParam();
    // The same text goes into all three fields, so none of them may treat it differently from the
    // others.
    const StoredSettings saved{1, 0, text, text, text};
    Save(saved);
    EXPECT_EQ(LoadAtNextStart(), saved);
}

// Many of these mean something in the file format: a comma makes a list, a leading @ marks a typed
// value, and quotes, backslashes and semicolons need escaping. "0012" and "1e3" must not come back
// as 12 and 1000. The last text is not valid UTF-8 and must keep its bytes too. Tests are named by
// index because such texts are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(Texts, RoundTripTest,
                         ::testing::Values("", ",", "a,b,c", "\"quoted\"", "\"", "back\\slash\\",
                                           "\\\\server\\share", "100%", "%s%n", "a=b", "x;y",
                                           "#hash", ";comment", "  spaced  ", " ", "\t",
                                           "Grüße – €", "emoji 😀", "@", "@@", "@Invalid()",
                                           "@ByteArray(x)", "@Variant(x)", "[General]",
                                           "two\nlines", "0012", "-5", "1e3",
                                           "not UTF-8 \xe9t\xe9\xff"),
                         [](const auto& info) { return "Text" + std::to_string(info.index); });

struct CutCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class CutTest : public SettingsFileTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, FieldIsStoredAsItsBufferHoldsIt) {
    const CutCase& c = GetParam();
    Save({1, 1, c.text, c.text, c.text});

    EXPECT_EQ(LoadAtNextStart(), (StoredSettings{1, 1, c.expected, c.expected, c.expected}));
    // Looks at the file itself, which shows that the text was cut when saved and not just when
    // loaded.
    EXPECT_EQ(home.StoredLines().at("OutputDirectory"), c.expected);
}

// A slash and 258 letters make the 259 bytes that fit, out of the 300 given.
INSTANTIATE_TEST_SUITE_P(
    Texts, CutTest,
    ::testing::Values(CutCase{"Directory300", "/" + std::string(299, 'd'),
                              "/" + std::string(258, 'd')},
                      // "é" takes bytes 259 and 260: it goes whole, and the text stays UTF-8.
                      CutCase{"Utf8Straddling", std::string(258, 'a') + "\xc3\xa9" + "tail",
                              std::string(258, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Content this program never writes ---

struct Content {
    const char* name;
    // The one line of kHandMade that the case replaces or leaves out.
    std::string key;
    std::optional<std::string> value; // nullopt: the line is left out
    // nullopt means that the whole load gives nothing, unlike settings in which a single value
    // fell back.
    std::optional<StoredSettings> loaded;
};

void PrintTo(const Content& c, std::ostream* out) {
    *out << c.name;
}

const Lines kHandMade{{"IgnoreRegistry", "0"},         {"SaveOptions", "1"},
                      {"UpdateStartIndex", "1"},       {"OutputDirectory", "/scans"},
                      {"FileNamePrintf", "p%03d.tif"}, {"BeginningIndex", "7"}};
// What kHandMade loads as when left unchanged; the two must be edited together, since the cases
// below state their results as differences from this one.
const StoredSettings kHandMadeLoads{1, 1, "/scans", "p%03d.tif", "7"};

// Takes the settings by value, so the shared kHandMadeLoads stays as it is. The type of the member
// pointer picks between this overload and the one for texts.
StoredSettings With(StoredSettings s, std::uint32_t StoredSettings::*field, std::uint32_t v) {
    s.*field = v;
    return s;
}

StoredSettings With(StoredSettings s, std::string StoredSettings::*field, std::string v) {
    s.*field = std::move(v);
    return s;
}

class WrongKindTest : public SettingsFileTest, public ::testing::WithParamInterface<Content> {};

TEST_P(WrongKindTest, EachValueLoadsAsItsOwnOrAsTheControlsInitialState) {
    const Content& c = GetParam();
    Lines lines = kHandMade;
    if (c.value) {
        lines[c.key] = *c.value;
    } else {
        lines.erase(c.key);
    }
    // QSettings keeps keys that have no group under [General], so the lines must stand below that
    // heading to be found by their bare names.
    std::string file = "[General]\n";
    for (const auto& [key, value] : lines) {
        file += key + "=" + value + "\n";
    }
    home.WriteSettingsFile(file);

    EXPECT_EQ(LoadAtNextStart(), c.loaded);
}

using S = StoredSettings;
// A bad IgnoreRegistry stops the whole load, while any other bad value falls back alone, to 0 or
// "". 4294967297 is 2^32 + 1 and would pass for a valid 1 if cut to 32 bits. "a,b" without quotes
// is read by QSettings as a list of two, so it is no text, whereas "@ByteArray(12)" does load, as
// "12". AsWritten changes nothing and shows that the hand-made file itself is good.
INSTANTIATE_TEST_SUITE_P(
    Values, WrongKindTest,
    ::testing::Values(
        Content{"AsWritten", "SaveOptions", "1", kHandMadeLoads},
        Content{"NoIgnoreRegistry", "IgnoreRegistry", std::nullopt, std::nullopt},
        Content{"IgnoreRegistryText", "IgnoreRegistry", "no", std::nullopt},
        Content{"IgnoreRegistryTwo", "IgnoreRegistry", "2", std::nullopt},
        // 2^32 would read as 0 if it were cut to 32 bits.
        Content{"IgnoreRegistryBeyond32Bits", "IgnoreRegistry", "4294967296", std::nullopt},
        Content{"CheckStateText", "SaveOptions", "yes", With(kHandMadeLoads, &S::saveOptions, 0)},
        Content{"CheckStateTwo", "UpdateStartIndex", "2",
                With(kHandMadeLoads, &S::updateStartIndex, 0)},
        Content{"CheckStateNegative", "SaveOptions", "-1",
                With(kHandMadeLoads, &S::saveOptions, 0)},
        Content{"CheckStateBeyond32Bits", "UpdateStartIndex", "4294967297",
                With(kHandMadeLoads, &S::updateStartIndex, 0)},
        Content{"CheckStateMissing", "SaveOptions", std::nullopt,
                With(kHandMadeLoads, &S::saveOptions, 0)},
        Content{"TextMissing", "FileNamePrintf", std::nullopt,
                With(kHandMadeLoads, &S::fileNamePrintf, "")},
        Content{"TextIsList", "OutputDirectory", "a,b",
                With(kHandMadeLoads, &S::outputDirectory, "")},
        Content{"TextIsTypedNumber", "BeginningIndex", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)",
                With(kHandMadeLoads, &S::beginningIndex, "")},
        Content{"TextIsInvalid", "FileNamePrintf", "@Invalid()",
                With(kHandMadeLoads, &S::fileNamePrintf, "")},
        Content{"TextIsBytes", "BeginningIndex", "@ByteArray(12)",
                With(kHandMadeLoads, &S::beginningIndex, "12")},
        Content{"TextTooLong", "OutputDirectory", std::string(400, 'x'),
                With(kHandMadeLoads, &S::outputDirectory, std::string(259, 'x'))}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Files that are no settings file, and places where none can be written ---

struct CorruptFile {
    const char* name;
    std::string content;
};

void PrintTo(const CorruptFile& c, std::ostream* out) {
    *out << c.name;
}

class CorruptFileTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<CorruptFile> {};

// Whatever QSettings makes of such a file, none of it is taken for the program's own values, on
// every load of the run, and not carried into what the dialog's later save or removal writes.
// Each test loads first, as the dialog does at its start: QSettings remembers a file it parsed
// for the rest of the process and reports a format error only on the parse itself.
TEST_P(CorruptFileTest, LoadsNothingOnEveryLoadOfTheRun) {
    home.WriteSettingsFile(GetParam().content);
    EXPECT_EQ(LoadAtNextStart(), std::nullopt);
    // The first load may be refused because of the format error; this one must be refused without
    // such an error being reported again.
    EXPECT_EQ(LoadAtNextStart(), std::nullopt) << "second load in the same process";
}

TEST_P(CorruptFileTest, LoadsNothingAndSavingStoresTheValues) {
    home.WriteSettingsFile(GetParam().content);
    EXPECT_EQ(LoadAtNextStart(), std::nullopt);

    Save(kSecond);
    const Lines lines = home.StoredLines();
    // Looks up the six names of the program and no others, so stray keys that QSettings salvaged
    // from the bad file do not fail the test.
    for (const auto& [name, value] : ActiveLines(kSecond)) {
        // The count comes first because at() would throw on a missing name and end the loop before
        // the rest were checked.
        EXPECT_EQ(lines.count(name) ? lines.at(name) : "(missing)", value) << name;
    }
    EXPECT_EQ(LoadAtNextStart(), kSecond);
}

TEST_P(CorruptFileTest, RemovingWritesIgnoreRegistryAndNoOtherValue) {
    home.WriteSettingsFile(GetParam().content);
    EXPECT_EQ(LoadAtNextStart(), std::nullopt);

    Disable();
    const Lines lines = home.StoredLines();
    EXPECT_EQ(lines.count("IgnoreRegistry") ? lines.at("IgnoreRegistry") : "(missing)", "1");
    // Values such as the SaveOptions=1 in the broken files must not survive the removal, or they
    // would pass for saved ones.
    for (const char* name : {"SaveOptions", "UpdateStartIndex", "OutputDirectory", "FileNamePrintf",
                             "BeginningIndex"}) {
        EXPECT_EQ(lines.count(name), 0u) << name;
    }
    EXPECT_EQ(LoadAtNextStart(), std::nullopt);
}

// Gives the same 1024 bytes on each run. As 37 is odd, b * 37 takes all 256 byte values once per
// round, and round shifts them by one: b = 7 gives 259, which is 3 after the mask, and 4 in the
// next round. NUL and newline are therefore among them.
std::string ScrambledBytes() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes += static_cast<char>((b * 37 + round) & 0xff);
        }
    }
    return bytes;
}

// The broken sections hold IgnoreRegistry=0 and would look active if the readable lines were
// believed. The empty file has no syntax error but no switch either, so it loads nothing as well.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptFileTest,
    ::testing::Values(CorruptFile{"Binary", ScrambledBytes()},
                      CorruptFile{"Prose", "Not a settings file.\n"},
                      CorruptFile{"BrokenSection", "[General\nIgnoreRegistry=0\nSaveOptions=1\n"},
                      // Six good values, then a section that never closes.
                      CorruptFile{"BrokenLastSection",
                                  "[General]\nIgnoreRegistry=0\nSaveOptions=1\nUpdateStartIndex=0\n"
                                  "OutputDirectory=/x\nFileNamePrintf=p%d\nBeginningIndex=1\n"
                                  "[Other\n"},
                      CorruptFile{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Obstacle { Directory, Pipe, FolderIsAFile, LockIsADirectory };

class ObstacleTest : public SettingsFileTest, public ::testing::WithParamInterface<Obstacle> {
protected:
    // Puts the obstacle in place; gives what a load finds with it there.
    std::optional<StoredSettings> Place(Obstacle obstacle) {
        switch (obstacle) {
        case Obstacle::Directory:
            // Makes a directory under the very name of the settings file.
            fs::create_directories(home.SettingsFile());
            return std::nullopt;
        case Obstacle::Pipe:
            fs::create_directories(home.Path() + "/Ostrelle");
            // Opening a pipe to read blocks until a writer comes, which is how a load could hang.
            // EXPECT is used because ASSERT cannot stand in a function that returns a value.
            EXPECT_EQ(::mkfifo(home.SettingsFile().c_str(), 0600), 0);
            return std::nullopt;
        case Obstacle::FolderIsAFile:
            // With a plain file in place of the folder, no path below it can exist or be created.
            std::ofstream(home.Path() + "/Ostrelle") << "a file";
            return std::nullopt;
        case Obstacle::LockIsADirectory:
            // The save must come before the obstacle, while it can still succeed. Loading is then
            // expected to work, with the old values, although writing does not.
            Save(kFirst);
            fs::create_directories(home.SettingsFile() + ".lock");
            return kFirst;
        }
        return std::nullopt;
    }
};

// A hang here ends the test by CTest's timeout.
TEST_P(ObstacleTest, NothingIsWrittenAndNothingHangs) {
    const std::optional<StoredSettings> loads = Place(GetParam());
    // Taken after Place, so the obstacle itself belongs to the expected state.
    const std::vector<std::string> before = home.Entries();

    EXPECT_EQ(LoadAtNextStart(), loads);
    Save(kSecond);
    Disable();
    // The same answer as before shows that neither call took effect: a save that got through would
    // give kSecond, and a removal nullopt.
    EXPECT_EQ(LoadAtNextStart(), loads);
    // Also catches temporary files that a failed write left behind.
    EXPECT_EQ(home.Entries(), before);
}

std::string ObstacleName(const ::testing::TestParamInfo<Obstacle>& info) {
    switch (info.param) {
    case Obstacle::Directory:
        return "Directory";
    case Obstacle::Pipe:
        return "Pipe";
    case Obstacle::FolderIsAFile:
        return "FolderIsAFile";
    case Obstacle::LockIsADirectory:
        return "LockIsADirectory";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Places, ObstacleTest,
                         ::testing::Values(Obstacle::Directory, Obstacle::Pipe,
                                           Obstacle::FolderIsAFile, Obstacle::LockIsADirectory),
                         ObstacleName);

} // namespace
} // namespace vellory
