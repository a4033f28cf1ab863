#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/settings/ConfigHome.h"
#include "tests/settings/Racers.h"
#include "tests/settings/StoreOperations.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vellory {
namespace {

const StoredSettings kA{1, 0, "/srv/a", "a%03d.tif", "1"};
const StoredSettings kB{1, 1, "/home/someone/b/" + std::string(200, 'b'), "b-%d.tiff",
                        "not a number"};
const std::vector<std::string> kOnlyTheFile{"Ostrelle", "Ostrelle/Vellory.conf"};

using test::Disable;
using test::Load;
using test::Save;

// Runs `work` in a child process; gives its process id. The child never returns into the test.
template <typename Work> pid_t InChild(Work work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    return pid;
}

bool ExitedCleanly(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A stuck writer ends the test here, before CTest's timeout would.
constexpr std::chrono::seconds kRaceLimit{30};

TEST(SettingsProcessTest, TwoProcessesSavingAtOnceLeaveOneWholeFile) {
    test::ConfigHome home;
    Save(kA);

    constexpr int kSaves = 50;
    test::Racers racers;
    ASSERT_TRUE(racers.Start([] {
        for (int i = 0; i < kSaves; ++i) {
            Save(kA);
        }
    }));
    ASSERT_TRUE(racers.Start([] {
        for (int i = 0; i < kSaves; ++i) {
            Save(kB);
        }
    }));

    // Meanwhile every load must find one whole set; a torn or mixed file would show here.
    int loads = 0;
    int broken = 0;
    EXPECT_TRUE(racers.WatchUntilEnded(kRaceLimit, [&] {
        const auto loaded = Load();
        ++loads;
        broken += loaded == kA || loaded == kB ? 0 : 1;
    })) << "the writers did not finish in time";
    EXPECT_EQ(racers.Failures(), "");
    EXPECT_EQ(broken, 0) << "of " << loads << " loads";

    const auto last = Load();
    EXPECT_TRUE(last == kA || last == kB);
    EXPECT_EQ(home.Entries(), kOnlyTheFile) << "a lock or temporary file was left behind";
}

// Save number `n`: every value tells which save wrote it.
StoredSettings Numbered(int n) {
    const std::string number = std::to_string(n);
    return {1, static_cast<std::uint32_t>(n % 2), "/srv/run" + number, "run" + number + "-%03d.tif",
            number};
}

// The number of the save the file holds whole, with IgnoreRegistry 0 or 1; -1 for anything else.
int SaveNumberIn(const std::map<std::string, std::string>& lines) {
    const auto index = lines.find("BeginningIndex");
    const auto ignore = lines.find("IgnoreRegistry");
    if (index == lines.end() || ignore == lines.end() ||
        (ignore->second != "0" && ignore->second != "1")) {
        return -1;
    }
    const int n = std::atoi(index->second.c_str());
    const StoredSettings s = Numbered(n);
    const std::map<std::string, std::string> whole{
        {"IgnoreRegistry", ignore->second},
        {"SaveOptions", std::to_string(s.saveOptions)},
        {"UpdateStartIndex", std::to_string(s.updateStartIndex)},
        {"OutputDirectory", s.outputDirectory},
        {"FileNamePrintf", s.fileNamePrintf},
        {"BeginningIndex", s.beginningIndex}};
    return lines == whole ? n : -1;
}

// Removal reads the file and writes it back with IgnoreRegistry = 1. Were a save to replace the
// file in between, the removal would bring back the values from before that save: a lost update
// that only the lock prevents (save against save is whole without it, as every save writes all
// six values). So the saves here number themselves, and the file must never go back to an
// earlier number.
TEST(SettingsProcessTest, RemovalRacingSavesNeverBringsBackAnOlderSave) {
    test::ConfigHome home;
    Save(Numbered(0));

    constexpr int kSaves = 100;
    constexpr int kRemovals = 100;
    test::Racers racers;
    ASSERT_TRUE(racers.Start([] {
        for (int n = 1; n <= kSaves; ++n) {
            Save(Numbered(n));
        }
    }));
    ASSERT_TRUE(racers.Start([] {
        for (int i = 0; i < kRemovals; ++i) {
            Disable();
        }
    }));

    int looks = 0;
    int broken = 0;
    int latest = 0;
    std::string wentBack;
    EXPECT_TRUE(racers.WatchUntilEnded(kRaceLimit, [&] {
        const int n = SaveNumberIn(home.StoredLines());
        ++looks;
        if (n < 0) {
            ++broken;
        } else if (n < latest && wentBack.empty()) {
            wentBack =
                "save " + std::to_string(latest) + " was followed by save " + std::to_string(n);
        }
        latest = std::max(latest, n);
    })) << "the writers did not finish in time";
    EXPECT_EQ(racers.Failures(), "");
    EXPECT_EQ(broken, 0) << "of " << looks << " looks at the file";
    EXPECT_EQ(wentBack, "");

    // The last save, whole, switched off or not depending on which process came last.
    EXPECT_EQ(SaveNumberIn(home.StoredLines()), kSaves);
    const auto last = Load();
    EXPECT_TRUE(last == std::nullopt || last == Numbered(kSaves));
    EXPECT_EQ(home.Entries(), kOnlyTheFile) << "a lock or temporary file was left behind";
}

// A full disk, made by a file size limit: the save fails and the old file stays whole.
TEST(SettingsProcessTest, SaveThatCannotBeWrittenLeavesTheOldFile) {
    test::ConfigHome home;
    Save(kA);

    const pid_t child = InChild([] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for QSettings' lock file, none for the new settings file.
        const rlimit limit{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Save(kB);
    });
    ASSERT_TRUE(ExitedCleanly(child));

    EXPECT_EQ(Load(), kA);
    EXPECT_EQ(home.Entries(), kOnlyTheFile);
}

} // namespace
} // namespace vellory
