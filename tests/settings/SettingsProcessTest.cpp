#include "settings/QSettingsValueStore.h"
#include "settings/SettingsStore.h"
#include "tests/settings/ConfigHome.h"
#include "tests/settings/StoredSettingsCompare.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellory {
namespace {

const StoredSettings kA{1, 0, "/srv/a", "a%03d.tif", "1"};
const StoredSettings kB{1, 1, "/home/someone/b/" + std::string(200, 'b'), "b-%d.tiff",
                        "not a number"};
const std::vector<std::string> kOnlyTheFile{"Ostrelle", "Ostrelle/Vellory.conf"};

void Save(const StoredSettings& settings) {
    QSettingsValueStore store;
    SettingsStore(store).SaveSettings(settings);
}

std::optional<StoredSettings> Load() {
    QSettingsValueStore store;
    return SettingsStore(store).LoadSettings();
}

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

TEST(SettingsProcessTest, TwoProcessesSavingAtOnceLeaveOneWholeFile) {
    test::ConfigHome home;
    Save(kA);

    constexpr int kSaves = 50;
    const pid_t writers[] = {InChild([] {
                                 for (int i = 0; i < kSaves; ++i) {
                                     Save(kA);
                                 }
                             }),
                             InChild([] {
                                 for (int i = 0; i < kSaves; ++i) {
                                     Save(kB);
                                 }
                             })};
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);

    // Meanwhile every load must find one whole set; a torn or mixed file would show here.
    int loads = 0;
    int broken = 0;
    int finished = 0;
    while (finished < 2) {
        const auto loaded = Load();
        ++loads;
        if (loaded != kA && loaded != kB) {
            ++broken;
        }
        finished = 0;
        for (pid_t writer : writers) {
            int status = 0;
            finished += ::waitpid(writer, &status, WNOHANG) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(broken, 0) << "of " << loads << " loads";

    const auto last = Load();
    EXPECT_TRUE(last == kA || last == kB);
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
