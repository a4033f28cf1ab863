// vellory-scan where users stand: SANE with real backends loaded beside the test device, and a
// scanner on a saned server that may ask for a password.
#include "tests/cli/ScanProcess.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/SanedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

std::size_t FileCount(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class RealInstallation : public testing::Test {
protected:
    RealInstallation() { fs::create_directories(out_); }

    ScanProcess::Result Run(std::vector<std::string> arguments, const std::string& saneConfig) {
        ScanProcess::Options options;
        options.arguments = std::move(arguments);
        options.environment = {"SANE_CONFIG_DIR=" + saneConfig,
                               "XDG_CONFIG_HOME=" + root_.File("config")};
        return ScanProcess::Run(options);
    }

    TempDir root_;
    const std::string out_ = root_.File("out");
};

// genesys, among them, has static objects that a sane_exit run during the process's static
// destruction reaches after they are gone: the program died with SIGSEGV after its work was done.
TEST_F(RealInstallation, EveryUsbBackendLoadedListsAndScansAndEndsCleanly) {
    std::vector<std::string> backends = {"test"};
    const std::vector<std::string>& usb = SaneConfig::UsbOnlyBackends();
    backends.insert(backends.end(), usb.begin(), usb.end());
    const std::string config = root_.File("sane");
    SaneConfig::Write(config, backends);

    const ScanProcess::Result list = Run({"-L"}, config);
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out.rfind("test:0\t", 0), 0u) << list.out;

    // No device given and none saved: the first the list shows.
    const ScanProcess::Result scan = Run({"-o", out_, "-t", "page%03d.tif", "--yes"}, config);
    EXPECT_EQ(scan.exitStatus, 0) << scan.err;
    EXPECT_TRUE(fs::exists(out_ + "/page001.tif")) << scan.err;
}

TEST_F(RealInstallation, SeveralSettingsThroughSanedThenTheWholeFeeder) {
    SanedServer server;
    ASSERT_TRUE(server.Running()) << server.Log();
    const ScanProcess::Result run =
        Run({"-d", server.Device(), "-o", out_, "-t", "page%03d.tif", "--yes", "--set",
             "source=Automatic Document Feeder", "--set", "mode=Color", "--set", "resolution=150",
             "--set", "br-x=20", "--set", "br-y=20"},
            server.ClientConfig());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(FileCount(out_), 10u) << run.err;
}

struct PasswordCase {
    const char* name;
    const char* lines; // the password file's content; {address} is the server's
    mode_t mode;
    bool opens;
    const char* says; // part of standard error
};

class PasswordFile : public RealInstallation, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordFile, AnswersTheServerOrSaysWhyNot) {
    SanedServer server({"alice:s3cret:test"});
    ASSERT_TRUE(server.Running()) << server.Log();
    const std::string file = root_.File("passwords");
    std::string lines = GetParam().lines;
    if (const std::size_t at = lines.find("{address}"); at != std::string::npos) {
        lines.replace(at, 9, server.Address());
    }
    std::ofstream(file) << lines;
    ::chmod(file.c_str(), GetParam().mode);

    const ScanProcess::Result run =
        Run({"-d", server.Device(), "-o", out_, "-t", "page%03d.tif", "--yes", "--password-file",
             file, "--set", "br-x=20", "--set", "br-y=20"},
            server.ClientConfig());
    EXPECT_EQ(run.exitStatus, GetParam().opens ? 0 : 1) << run.err;
    EXPECT_EQ(FileCount(out_), GetParam().opens ? 1u : 0u);
    std::string says = GetParam().says;
    for (std::size_t at = says.find("{address}"); at != std::string::npos;
         at = says.find("{address}")) {
        says.replace(at, 9, server.Address());
    }
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PasswordFile,
    testing::Values(
        PasswordCase{"ByBackendName", "alice:s3cret:test\n", 0600, true, "Scanning page 1"},
        PasswordCase{"BySaneResource", "bob:x:other\nalice:s3cret:net:{address}:test\n", 0600, true,
                     "Scanning page 1"},
        PasswordCase{"NoLineForTheServer", "bob:x:other\n", 0600, false, "has no line for"},
        // The file could only give the same answer again: it is not asked a second time.
        PasswordCase{
            "WrongPassword", "alice:wrong:test\n", 0600, false,
            "\" has a user name and password for \"net:{address}:test\" that the scanner "
            "does not accept\nvellory-scan: The scanner \"net:{address}:test:0\" could not "
            "be opened: Access to resource has been denied."}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

// A password file that cannot be used is refused before anything connects: a usage error that
// says why, not a server that denies access. Both commands that open a scanner refuse it.
struct RefusedFileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* says; // after "vellory-scan: the password file "PATH""
};

void PrintTo(const RefusedFileCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedPasswordFile : public RealInstallation,
                            public testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedPasswordFile, IsAUsageErrorBeforeAnythingConnects) {
    SanedServer server({"alice:s3cret:test"});
    ASSERT_TRUE(server.Running()) << server.Log();
    const std::string file = root_.File("passwords");
    GetParam().make(file);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-d", server.Device(), "-o", out_, "-t", "page%03d.tif",
                                   "--yes"},
          std::vector<std::string>{"-A", "-d", server.Device()}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"--password-file", file});
        const ScanProcess::Result run = Run(arguments, server.ClientConfig());

        EXPECT_EQ(run.exitStatus, 2) << command[0] << ": " << run.err;
        EXPECT_EQ(run.err, "vellory-scan: " +
                               std::string(GetParam().says)
                                   .replace(std::string(GetParam().says).find("FILE"), 4, file) +
                               "\nTry 'vellory-scan --help' for more information.\n")
            << command[0];
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(FileCount(out_), 0u);
    // saned logs "init: access granted" for each client it serves (the check that it listens
    // never gets that far): nobody came.
    EXPECT_EQ(server.Log().find("access granted"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPasswordFile,
    testing::Values(
        RefusedFileCase{"ReadableByOthers",
                        [](const std::string& path) {
                            std::ofstream(path) << "alice:s3cret:test\n";
                            ::chmod(path.c_str(), 0644);
                        },
                        "the password file \"FILE\" is not used: its mode 0644 lets others read "
                        "or change it (chmod 600 makes it private)"},
        RefusedFileCase{"Missing", [](const std::string&) {},
                        "cannot read the password file \"FILE\": No such file or directory"},
        RefusedFileCase{"Folder",
                        [](const std::string& path) { fs::create_directory(path, "/tmp"); },
                        "the password file \"FILE\" is a folder"},
        RefusedFileCase{"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
                        "the password file \"FILE\" is not a regular file (a pipe, a device or "
                        "a socket)"}),
    [](const testing::TestParamInfo<RefusedFileCase>& info) { return info.param.name; });

} // namespace
} // namespace vellory::test
