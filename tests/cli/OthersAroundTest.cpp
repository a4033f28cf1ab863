// vellory-scan with others around: a second batch in the same folder, another user's links in a
// shared folder, a file-size limit, a full disk, and the index file's link, owner and mode.
#include "tests/cli/ScanProcess.h"
#include "tests/cli/TerminalQuestion.h"
#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The samples per pixel of a whole page, 0 where libtiff does not read it through.
int SamplesOfWholePage(const std::string& path) {
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return 0;
    }
    std::uint16_t samples = 0;
    std::uint32_t length = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < length; ++y) {
        if (TIFFReadScanline(tif, row.data(), y) != 1) {
            samples = 0;
            break;
        }
    }
    TIFFClose(tif);
    return samples;
}

class OthersAroundTest : public testing::Test {
protected:
    OthersAroundTest() {
        SaneConfig::Write(saneConfig_);
        fs::create_directories(out_);
    }

    // The frontend-tester opened directly, at a small size so that a page takes milliseconds.
    std::vector<std::string> Scan(const std::string& folder, std::vector<std::string> extra) const {
        std::vector<std::string> arguments = {"-d",    "test:0",    "-o",    folder,
                                              "-t",    "p%02d.tif", "--set", "resolution=75",
                                              "--set", "br-x=20",   "--set", "br-y=20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    ScanProcess::Result Run(ScanProcess::Options options) const {
        options.environment.insert(
            options.environment.begin(),
            {"SANE_CONFIG_DIR=" + saneConfig_, "XDG_CONFIG_HOME=" + root_.File("config")});
        return ScanProcess::Run(options);
    }

    ScanProcess::Result Run(std::vector<std::string> arguments) const {
        ScanProcess::Options options;
        options.arguments = std::move(arguments);
        return Run(std::move(options));
    }

    TempDir root_;
    const std::string saneConfig_ = root_.File("sane");
    const std::string out_ = root_.File("out");
};

// Two feeder batches started together into one folder with the same template: one grey, one in
// colour, so that a page of one written over the other's shows. Every name is written once;
// a batch that finds its name taken asks (--yes keeps the other's file and goes to the next
// free name, or stops at a name found taken before its page was scanned).
TEST_F(OthersAroundTest, TwoBatchesIntoOneFolderNeverShareAName) {
    for (int round = 0; round < 6; ++round) {
        const std::string folder = root_.File("race" + std::to_string(round));
        fs::create_directories(folder);
        const auto start = [&](const std::string& mode) {
            return std::async(std::launch::async, [this, folder, mode] {
                return Run(
                    Scan(folder, {"-y", "-n", "3", "--set", "source=Automatic Document Feeder",
                                  "--set", "mode=" + mode}));
            });
        };
        auto grey = start("Gray");
        auto colour = start("Color");
        const ScanProcess::Result runs[] = {grey.get(), colour.get()};

        std::set<std::string> listed;
        std::size_t lines = 0;
        for (int which = 0; which < 2; ++which) {
            const ScanProcess::Result& run = runs[which];
            EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.err;
            for (const std::string& path : Lines(run.out)) {
                ++lines;
                listed.insert(path);
                EXPECT_EQ(SamplesOfWholePage(path), which == 0 ? 1 : 3)
                    << path << " was written over by the other batch; round " << round;
            }
        }
        EXPECT_EQ(listed.size(), lines) << "a name listed by both batches; round " << round;
        EXPECT_EQ(FolderEntries(folder).size(), lines) << "round " << round;
    }
}

// A shared folder (sticky, anyone may write, root's like /tmp) where another user has put links
// to the user's own files under the next names. The user's batch follows none of them: each is
// a name that cannot be written, said so, and skipped with --yes; the files stay as they were.
TEST_F(OthersAroundTest, LinksAnotherUserPutInASharedFolderAreNotFollowed) {
    if (!CanBecomeUser()) {
        GTEST_SKIP() << "needs root to run as two ordinary users";
    }
    const std::string home = root_.File("home");
    const std::string shared = root_.File("shared");
    fs::create_directories(home);
    fs::create_directories(shared);
    ASSERT_TRUE(WriteFileText(home + "/notes.txt", "the user's notes"));
    GiveToUser(home);
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const uid_t other = kUserId + 1;
    for (const auto& [name, target] :
         {std::pair{"p01.tif", home + "/.profile"}, std::pair{"p02.tif", home + "/notes.txt"}}) {
        ASSERT_EQ(::symlink(target.c_str(), (shared + "/" + name).c_str()), 0);
        ASSERT_EQ(::lchown((shared + "/" + name).c_str(), other, other), 0);
    }
    ScanProcess::Options options;
    options.arguments = Scan(shared, {"-y", "--overwrite"});
    options.runAs = kUserId;

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, shared + "/p03.tif\n");
    EXPECT_NE(run.err.find("vellory-scan: cannot write \"" + shared +
                           "/p01.tif\": it is a link that another user put in a shared folder, "
                           "which is not followed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FileText(home + "/notes.txt"), "the user's notes");
    EXPECT_FALSE(fs::exists(home + "/.profile"));
    EXPECT_EQ(FolderEntries(shared), (std::vector<std::string>{"p01.tif", "p02.tif", "p03.tif"}));
}

// `ulimit -f` below a page: the write fails ("File too large") as on a full disk, and the user
// is told, instead of the program dying by SIGXFSZ with a staging file left.
TEST_F(OthersAroundTest, FileSizeLimitFailsThePageAndLeavesNothing) {
    ScanProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -f 8 && exec \"$VELLORY_SCAN\" \"$@\"", "sh"};
    for (const std::string& argument : Scan(out_, {"-y", "--set", "mode=Color"})) {
        options.arguments.push_back(argument);
    }

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: the image was not saved: File too large\n" +
                           std::string(BatchQuestion::Caption(BatchQuestion::Id::OutputFailure))),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FolderEntries(out_).empty());
}

// A disk that fills during a feeder batch answered with --yes: the batch goes on as told, but a
// page scanned and not saved makes the run fail.
TEST_F(OthersAroundTest, FullDiskWithYesDoesNotReportSuccess) {
    const std::string disk = root_.File("disk");
    fs::create_directories(disk);
    if (::mount("vellory-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    const ScanProcess::Result run =
        Run(Scan(disk, {"-y", "-n", "10", "--set", "source=Automatic Document Feeder", "--set",
                        "mode=Color"}));
    const std::vector<std::string> written = Lines(run.out);
    const std::vector<std::string> left = FolderEntries(disk);
    ::umount2(disk.c_str(), MNT_DETACH);

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_GT(written.size(), 0u) << run.err;
    EXPECT_LT(written.size(), 10u) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: the image was not saved: No space left on device\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(left.size(), written.size());
}

// A folder on a read-only mount: no index can be written there, so the question comes once and
// the run ends, whatever the answer, with nothing scanned and the index where it was.
TEST_F(OthersAroundTest, ReadOnlyMountEndsAtTheFirstQuestionWithTheReason) {
    const std::string disk = root_.File("disk");
    fs::create_directories(disk);
    if (::mount("vellory-test", disk.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    }
    ScanProcess::Options options;
    options.arguments = Scan(disk, {"-b", "4"});
    options.input = "y\ny\ny\n";
    const ScanProcess::Result run = Run(options);
    ::umount2(disk.c_str(), MNT_DETACH);

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: cannot write \"" + disk +
                           "/p04.tif\": Read-only file system\n" +
                           AskedUpToPath(BatchQuestion::Id::SkipUnwritableName)),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("[y/N] y\n\nvellory-scan: no later index can be written either\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.err).back(), "Next beginning index: 4") << run.err;
    EXPECT_EQ(run.err.find("Cannot open", run.err.find("Cannot open") + 1), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Scanning page"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

struct IndexFileCase {
    const char* name;
    bool throughLink; // --index-file names a link to the file
    mode_t mode;
    bool usersFile; // the file belongs to an ordinary user
    int exitStatus;
    std::string after; // what the file holds after the run
};

class IndexFileTest : public OthersAroundTest, public testing::WithParamInterface<IndexFileCase> {};

TEST_P(IndexFileTest, UpdatesTheFileKeepingItsLinkOwnerAndModeOrRefusesAReadOnlyOne) {
    const IndexFileCase& c = GetParam();
    const std::string file = root_.File("kept/next");
    fs::create_directories(root_.File("kept"));
    ASSERT_TRUE(WriteFileText(file, "5\n"));
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.usersFile) {
        ASSERT_EQ(::chown(file.c_str(), kUserId, kUserGroup), 0);
    }
    std::string given = file;
    if (c.throughLink) {
        given = root_.File("next-link");
        ASSERT_EQ(::symlink("kept/next", given.c_str()), 0);
    }

    const ScanProcess::Result run = Run(Scan(out_, {"-y", "--index-file", given}));

    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(FileText(file), c.after);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(status.st_uid, c.usersFile ? kUserId : 0u);
    if (c.throughLink) {
        EXPECT_TRUE(fs::is_symlink(given));
    }
    EXPECT_EQ(FolderEntries(root_.File("kept")), std::vector<std::string>{"next"});
    if (c.exitStatus == 2) {
        EXPECT_NE(run.err.find("is read-only"), std::string::npos) << run.err;
        EXPECT_TRUE(FolderEntries(out_).empty()) << "nothing is scanned";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexFileTest,
    testing::Values(IndexFileCase{"ThroughALink", true, 0644, false, 0, "6\n"},
                    IndexFileCase{"UsersFileKeepsOwnerAndMode", false, 0640, true, 0, "6\n"},
                    IndexFileCase{"ReadOnlyRefused", false, 0444, false, 2, "5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory::test
