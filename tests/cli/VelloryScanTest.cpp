#include "tests/cli/ScanProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tiffio.h>
#include <vector>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

struct Page {
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t bitsPerSample = 0;
    float xResolution = 0;
};

// libtiff's reader must take the file as a whole page; a failure here fails the test.
Page ReadPage(const std::string& path) {
    Page page;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << path;
    if (tif == nullptr) {
        return page;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < page.length; ++y) {
        EXPECT_EQ(TIFFReadScanline(tif, row.data(), y), 1) << path << " row " << y;
    }
    TIFFClose(tif);
    return page;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Each test gets its own SANE configuration (only the test backend, so nothing else is loaded
// or searched), its own settings folder and its own output folder.
class VelloryScanTest : public testing::Test {
protected:
    VelloryScanTest() {
        fs::create_directories(saneConfig_);
        std::ofstream(saneConfig_ + "/dll.conf") << "test\n";
        std::error_code ignored;
        fs::copy_file("/etc/sane.d/test.conf", saneConfig_ + "/test.conf", ignored);
        fs::create_directories(out_);
        fs::create_directories(root_.File("config"));
    }

    // The frontend-tester opened directly, at a small size so that a page takes milliseconds.
    std::vector<std::string> Scan(std::vector<std::string> extra) const {
        std::vector<std::string> arguments = {"-d",    "test:0",       "-o",    out_,
                                              "-t",    "page%03d.tif", "--set", "resolution=75",
                                              "--set", "br-x=20",      "--set", "br-y=20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    ScanProcess::Result Run(std::vector<std::string> arguments, std::string input = "") const {
        ScanProcess::Options options;
        options.arguments = std::move(arguments);
        options.input = std::move(input);
        return Run(std::move(options));
    }

    ScanProcess::Result Run(ScanProcess::Options options) const {
        options.environment = {"SANE_CONFIG_DIR=" + saneConfig_,
                               "XDG_CONFIG_HOME=" + root_.File("config")};
        return ScanProcess::Run(options);
    }

    std::string OutFile(const std::string& name) const { return out_ + "/" + name; }

    TempDir root_;
    const std::string saneConfig_ = root_.File("sane");
    const std::string out_ = root_.File("out");
};

TEST_F(VelloryScanTest, ExistingFileAnsweredNoIsKeptAndNothingIsScanned) {
    std::ofstream(OutFile("page001.tif")) << "keep me";

    const ScanProcess::Result run = Run(Scan({}), "y\nn\n");

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(FileText(OutFile("page001.tif")), "keep me");
    EXPECT_EQ(Entries(out_), std::vector<std::string>{"page001.tif"});
    EXPECT_EQ(run.err.find("Scanning page"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 1\n");
    // The questions as the user sees them: caption, text, "[y/N] ".
    EXPECT_NE(run.err.find("First Filename\nThe filename used to write the first image returned "
                           "will be:\n\n" +
                           OutFile("page001.tif") +
                           "\n\nSubsequent files will have the index value incremented.\n"
                           "Is this correct? [y/N] "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Overwrite File?\nFile \"" + OutFile("page001.tif") +
                           "\" already exists.  Do you wish to overwrite? [y/N] "),
              std::string::npos)
        << run.err;
}

TEST_F(VelloryScanTest, ExistingFileAnsweredYesIsReplacedByTheScan) {
    std::ofstream(OutFile("page001.tif")) << "old";

    // Answers are read without regard to case or surrounding blanks.
    const ScanProcess::Result run = Run(Scan({"--set", "mode=Color"}), "Y\n  YES \n");

    // A flatbed hands over one image, then the scanner counts as closed.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "page001.tif\nImages written: 1.\nNext beginning index: 2\n");
    const Page page = ReadPage(OutFile("page001.tif"));
    EXPECT_EQ(page.width, 59u); // 20 mm at 75 dpi
    EXPECT_EQ(page.length, 59u);
    EXPECT_EQ(page.samplesPerPixel, 3);
    EXPECT_EQ(page.bitsPerSample, 8);
    EXPECT_FLOAT_EQ(page.xResolution, 75);
    EXPECT_EQ(Count(run.err, "Scanning page 1..."), 1) << run.err;
}

TEST_F(VelloryScanTest, YesAnswersEveryQuestionWithoutReadingInput) {
    std::ofstream(OutFile("page005.tif")) << "old";

    // Standard input is closed: anything read from it would be No.
    const ScanProcess::Result run = Run(Scan({"-b", "5", "--yes"}));

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "page005.tif\nImages written: 1.\nNext beginning index: 6\n");
    EXPECT_EQ(ReadPage(OutFile("page005.tif")).samplesPerPixel, 1);
}

TEST_F(VelloryScanTest, NoAnswerToTheFirstNameEndsWithNothingDone) {
    for (const std::string input : {"n\n", "", "maybe\n"}) {
        const ScanProcess::Result run = Run(Scan({}), input);

        EXPECT_EQ(run.exitStatus, 1) << input << run.err;
        EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 1\n") << input;
        EXPECT_TRUE(Entries(out_).empty()) << input;
    }
}

struct Refusal {
    std::vector<std::string> arguments;
    std::string caption;
    std::string nextIndex;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << testing::PrintToString(c.arguments);
}

class VelloryScanRefusalTest : public VelloryScanTest,
                               public testing::WithParamInterface<Refusal> {};

// Refusals are plain messages: nothing is asked, nothing is scanned, the index stays as given.
// The scanner is not even opened: one that cannot be opened still gives the refusal alone.
TEST_P(VelloryScanRefusalTest, RefusesBeforeAskingAnything) {
    for (const std::string device : {"test:0", "test:99"}) {
        std::vector<std::string> arguments = Scan(GetParam().arguments);
        arguments.insert(arguments.end(), {"-d", device});
        const ScanProcess::Result run = Run(arguments, "y\ny\n");

        EXPECT_EQ(run.exitStatus, 1) << device << run.err;
        EXPECT_NE(run.err.find(GetParam().caption + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("vellory-scan: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out,
                  "Images written: 0.\nNext beginning index: " + GetParam().nextIndex + "\n")
            << device;
        EXPECT_TRUE(Entries(out_).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, VelloryScanRefusalTest,
    testing::Values(Refusal{{"-b", "-1"}, "Invalid Beginning Index", "-1"},
                    Refusal{{"-b", "99999999999"}, "Invalid Beginning Index", "99999999999"},
                    Refusal{{"-t", "page%s.tif"}, "Invalid Filename printf String", "1"},
                    Refusal{{"-t", "page%d-%d.tif"}, "Invalid Filename printf String", "1"}));

struct SkipCase {
    std::string input;
    int exitStatus;
    std::string out;
    int skipQuestions;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
}

class VelloryScanSkipTest : public VelloryScanTest, public testing::WithParamInterface<SkipCase> {};

// Folders where the files would go cannot be written: each is offered for skipping before any
// image is acquired.
TEST_P(VelloryScanSkipTest, FolderInTheWayIsOfferedForSkipping) {
    fs::create_directory(OutFile("page001.tif"));
    fs::create_directory(OutFile("page002.tif"));

    const ScanProcess::Result run = Run(Scan({}), GetParam().input);

    EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(Count(run.err, "Increment Index?\nCannot open \""), GetParam().skipQuestions)
        << run.err;
    EXPECT_NE(run.err.find("Cannot open \"" + OutFile("page001.tif") + "\" for writing."),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(OutFile("page001.tif")));
    EXPECT_TRUE(fs::is_directory(OutFile("page002.tif")));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VelloryScanSkipTest,
    testing::Values(SkipCase{"y\ny\ny\n", 0,
                             "page003.tif\nImages written: 1.\nNext beginning index: 4\n", 2},
                    SkipCase{"y\ny\nn\n", 1, "Images written: 0.\nNext beginning index: 2\n", 2},
                    SkipCase{"y\nn\n", 1, "Images written: 0.\nNext beginning index: 1\n", 1}));

TEST_F(VelloryScanTest, YesStopsSkippingANameThatCanNeverBeWritten) {
    // Without a conversion every index names the same folder.
    fs::create_directory(OutFile("same"));

    const ScanProcess::Result run = Run(Scan({"-t", "same", "-y"}));

    EXPECT_EQ(run.exitStatus, 1) << run.err.substr(run.err.size() - 500);
    EXPECT_EQ(Count(run.err, "Cannot open \""), 101);
    EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 101\n");
}

TEST_F(VelloryScanTest, FeederRunsUntilEmpty) {
    const ScanProcess::Result run = Run(Scan(
        {"-b", "7", "-y", "--set", "mode=Color", "--set", "source=Automatic Document Feeder"}));

    // The frontend-tester's feeder holds ten sheets.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::string expected;
    std::vector<std::string> names;
    for (int index = 7; index <= 16; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.tif", index);
        names.push_back(name);
        expected += std::string(name) + "\n";
    }
    EXPECT_EQ(run.out, expected + "Images written: 10.\nNext beginning index: 17\n");
    EXPECT_EQ(Entries(out_), names);
    for (const std::string& name : names) {
        const Page page = ReadPage(OutFile(name));
        EXPECT_EQ(page.width, 59u) << name;
        EXPECT_EQ(page.length, 59u) << name;
        EXPECT_EQ(page.samplesPerPixel, 3) << name;
    }
    EXPECT_EQ(Count(run.err, "Scanning page "), 10) << run.err;
    EXPECT_NE(run.err.find("Scanning page 10...\n"), std::string::npos) << run.err;
}

// Case 3: the batch that runs out of indexes says why it ends.
TEST_F(VelloryScanTest, FeederAtTheLargestIndexSaysWhyItStops) {
    const ScanProcess::Result run =
        Run(Scan({"-b", "2147483646", "-y", "--set", "source=Automatic Document Feeder"}));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out, "page2147483646.tif\npage2147483647.tif\nImages written: 2.\n"
                       "Next beginning index: 2147483647\n");
    EXPECT_NE(run.err.find("Index Limit Reached\nThe index has reached its largest value, "
                           "2147483647.\nScanning will be aborted.\n"),
              std::string::npos)
        << run.err;
}

TEST_F(VelloryScanTest, PageCountClosesTheScanner) {
    // Sixteen-bit grey: the pages count, whatever their kind.
    const ScanProcess::Result feeder = Run(
        Scan({"-y", "-n", "3", "--set", "depth=16", "--set", "source=Automatic Document Feeder"}));
    EXPECT_EQ(feeder.exitStatus, 0) << feeder.err;
    EXPECT_EQ(
        feeder.out,
        "page001.tif\npage002.tif\npage003.tif\nImages written: 3.\nNext beginning index: 4\n");
    EXPECT_EQ(ReadPage(OutFile("page003.tif")).bitsPerSample, 16);

    const ScanProcess::Result flatbed = Run(Scan({"-y", "-n", "2", "-b", "4"}));
    EXPECT_EQ(flatbed.exitStatus, 0) << flatbed.err;
    EXPECT_EQ(flatbed.out,
              "page004.tif\npage005.tif\nImages written: 2.\nNext beginning index: 6\n");
}

TEST_F(VelloryScanTest, ScannerErrorIsOneLineAndEndsTheBatch) {
    const ScanProcess::Result run =
        Run(Scan({"-y", "--set", "read-return-value=SANE_STATUS_IO_ERROR"}));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: Scanning failed: Error during device I/O.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 1\n");
    EXPECT_TRUE(Entries(out_).empty());
}

TEST_F(VelloryScanTest, ScannerThatCannotBeOpenedStillEndsWithTheTwoLines) {
    for (const std::string device : {"test:99", "nosuchbackend:0"}) {
        std::vector<std::string> arguments = Scan({"-b", "5", "-y"});
        arguments[1] = device;
        const ScanProcess::Result run = Run(arguments);

        EXPECT_EQ(run.exitStatus, 1) << device << run.err;
        EXPECT_NE(run.err.find("vellory-scan: The scanner \"" + device + "\" could not be opened"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 5\n") << device;
        EXPECT_TRUE(Entries(out_).empty());
    }
}

struct InterruptCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    std::string when;
    std::string shows; // on standard error after the interrupt
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class VelloryScanInterruptTest : public VelloryScanTest,
                                 public testing::WithParamInterface<InterruptCase> {};

// Ctrl-C ends the batch through its end: whatever was being read is discarded, the scanner is
// closed and nothing partial is left in the folder.
TEST_P(VelloryScanInterruptTest, CtrlCEndsTheBatchWithNothingPartial) {
    ScanProcess::Options options;
    options.arguments = Scan(GetParam().arguments);
    options.input = GetParam().input;
    options.keepInputOpen = true;
    options.interruptWhen = GetParam().when;

    const ScanProcess::Result run = Run(options);

    ASSERT_TRUE(run.interruptSent) << run.err;
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    EXPECT_EQ(run.out, "Images written: 0.\nNext beginning index: 1\n");
    EXPECT_TRUE(Entries(out_).empty());
    EXPECT_NE(run.err.find(GetParam().shows), std::string::npos) << run.err;
    if (GetParam().name == "WaitingForAnAnswer") {
        EXPECT_EQ(run.err.find("Scanning page"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, VelloryScanInterruptTest,
    testing::Values(
        // 0.9 MB that the device hands over with 200 ms pauses: seconds if not cancelled.
        InterruptCase{"SlowRead",
                      {"--set", "resolution=300", "--set", "br-x=80", "--set", "br-y=80", "--set",
                       "read-limit=yes", "--set", "read-limit-size=64", "--set", "read-delay=yes",
                       "--set", "read-delay-duration=200000"},
                      "y\n",
                      "Scanning page 1...\n",
                      "Page 1 cancelled\n"},
        // The answer No ends the batch before the scanner is asked for anything.
        InterruptCase{"WaitingForAnAnswer", {}, "", "[y/N] ", "Is this correct? [y/N] "}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class VelloryScanUsageTest : public VelloryScanTest,
                             public testing::WithParamInterface<UsageCase> {};

TEST_P(VelloryScanUsageTest, UsageErrorDoesNothing) {
    const ScanProcess::Result run = Run(GetParam().arguments, "y\ny\n");

    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: "), std::string::npos);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Entries(out_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, VelloryScanUsageTest, testing::ValuesIn([] {
        return std::vector<UsageCase>{
            {"MissingDirectory", {"-t", "page%d.tif", "-d", "test:0"}, "-o/--output-directory"},
            {"MissingTemplate", {"-o", "/tmp", "-d", "test:0"}, "-t/--template"},
            {"UnknownOption", {"--colour", "-o", "/tmp", "-t", "p%d.tif"}, "\"--colour\""},
            {"PagesNotANumber", {"-o", "/tmp", "-t", "p%d.tif", "-n", "two"}, "-n/--pages"},
            {"SetWithoutValue", {"-o", "/tmp", "-t", "p%d.tif", "--set", "mode"}, "NAME=VALUE"},
        };
    }()),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// Errors that need the device: it is opened, but nothing is asked or scanned.
TEST_F(VelloryScanTest, RefusedSettingIsAUsageErrorNamingTheAcceptedValues) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--set", "colour=Red"}, "no option \"colour\""},
        {{"--set", "mode=Purple"}, "Gray|Color"},
        {{"--set", "resolution=5000"}, "1..1200"},
        {{"--set", "mode=Color", "--set", "read-delay=maybe"}, "yes|no"},
    };
    for (const auto& [extra, message] : cases) {
        const ScanProcess::Result run = Run(Scan(extra), "y\ny\n");

        EXPECT_EQ(run.exitStatus, 2) << message << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Entries(out_).empty());
    }
}

TEST_F(VelloryScanTest, OutputDirectoryMustBeAFolder) {
    std::ofstream(OutFile("file")) << "x";
    for (const std::string& folder : {OutFile("missing"), OutFile("file")}) {
        std::vector<std::string> arguments = Scan({"-y"});
        arguments[3] = folder;
        const ScanProcess::Result run = Run(arguments);

        EXPECT_EQ(run.exitStatus, 2) << folder;
        EXPECT_NE(run.err.find(folder), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Entries(out_), std::vector<std::string>{"file"});
}

TEST_F(VelloryScanTest, ListsTheConfiguredScanners) {
    const ScanProcess::Result run = Run({"--list-devices"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("test:0\tNoname frontend-tester"), std::string::npos) << run.out;
}

TEST_F(VelloryScanTest, HelpAndVersion) {
    const ScanProcess::Result help = Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* part :
         {"--output-directory", "--template", "--beginning-index", "--device", "--pages",
          "--set NAME=VALUE", "--yes", "--list-devices", "--version", "[y/N] ",
          "Images written: N.", "Next beginning index: N", "Ctrl-C", "130"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(Run({"-h"}).out, help.out);

    const ScanProcess::Result version = Run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "vellory-scan " VELLORY_VERSION "\n");
}

} // namespace
} // namespace vellory::test
