#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The offscreen platform says so whenever a window asks for what it cannot do (raise, grab the
// keyboard); those notes drown the test output and tell nothing.
QtMessageHandler previous = nullptr;

void FilterPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    previous(type, context, text);
}

} // namespace

// Every test process runs on Qt's offscreen platform with a configuration folder of its own,
// so that no test reads or writes the user's settings, and with a SANE configuration that
// knows only the test backend.
int main(int argc, char** argv) {
    // SANE's test backend leaks the buffer of a reader thread that sane_cancel stops; sane_exit
    // unloads the backend before the leak check, which would leave that leak without a module
    // name for tests/lsan.supp to match. Keep it mapped.
    dlopen(VELLORY_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    // Likewise the net backend, for the tests through saned: its own small leaks then carry its
    // name.
    dlopen(VELLORY_SANE_BACKEND_DIR "/libsane-net.so.1", RTLD_NOW | RTLD_NODELETE);
    vellory::test::TempDir home;
    const std::string config = home.File("config");
    const std::string runtime = home.File("runtime");
    const std::string sane = home.File("sane");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(sane);
    ::mkdir(runtime.c_str(), 0700);
    vellory::test::SaneConfig::Write(sane);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);

    previous = qInstallMessageHandler(FilterPlatformNotes);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
