// Case 6 for the terminal program: a second Ctrl-C while a page is being written ends the
// program at once, as it always did, but without leaving the page's staging file behind.
#include "cli/Interrupt.h"
#include "tests/support/StalledBatch.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vellory::test {
namespace {

TEST(SecondInterruptTest, EndsTheProgramWithoutLeavingTheStagingFile) {
    TempDir dir;
    const StalledBatch batch = StartStalledBatch(dir.Path(), [] {
        std::signal(SIGINT, SIG_DFL); // as vellory-scan starts; ctest may run us with it ignored
        Interrupt::Install();
    });
    ASSERT_GT(batch.child, 0);
    const pid_t child = batch.child;
    const bool stoppedInThePage = batch.stoppedInThePage;
    EXPECT_TRUE(stoppedInThePage) << "the batch never reached the page's rows";
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u) << "a staging file while the page is written";

    // The first Ctrl-C only asks the page to stop, which this one never does; the next ends the
    // program. Two signals sent at once may arrive as one, so they come apart until it ends.
    int status = 0;
    pid_t ended = 0;
    for (int press = 0; press < 100 && ended == 0; ++press) {
        ::kill(child, stoppedInThePage ? SIGINT : SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = ::waitpid(child, &status, WNOHANG);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "Ctrl-C did not end the program";
    }

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

} // namespace
} // namespace vellory::test
