#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vellory::test {
namespace {

// The CPU time a process has used, in clock ticks; -1 once it is gone.
long CpuTicks(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return -1;
    }
    // The fields after the command name, which may hold spaces: the state is field 3, user
    // and system time are 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// The program as a user starts it, in a process of its own with a temporary folder of its own.
TEST(ProgramStartTest, AnOrdinaryStartCreatesNothingInTheTemporaryFolder) {
    TempDir temporary;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.Path()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELLORY_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    // Started once its CPU time stops growing: it waits in its dialog.
    long last = -1;
    for (int still = 0, i = 0; still < 3 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long ticks = CpuTicks(program.processId());
        still = ticks == last ? still + 1 : 0;
        last = ticks;
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
    // Ended as a session may end it, without a chance to tidy up: nothing is left either.
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
}

} // namespace
} // namespace vellory::test
