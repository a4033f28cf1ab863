/*
 * Drives the vellory-scan binary end to end against SANE's test backend and judges a run by its
 * exit status, its two output streams and what it leaves in the output folder. Scan builds a small
 * command line, the two Run overloads add the fixture's private SANE and settings folders and pass
 * it to ScanProcess, and the result is compared with Listed for standard output and with Summary
 * for the end of standard error. Finished pages are read back through libtiff by ReadPage. Tests
 * share no files, since each builds its own fixture, but runs within one test share the output
 * folder, so their order matters where a later run meets an earlier one's pages.
 */
#include "scan/BatchQuestion.h"
#include "tests/cli/ScanProcess.h"
#include "tests/cli/TerminalQuestion.h"
#include "tests/support/FileContents.h"
#include "tests/support/SaneConfig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;
using Q = BatchQuestion::Id;

// What a page file says of itself. The zeros stay where the file does not open or has no such tag,
// so a caller's comparison fails instead of reading an indeterminate value.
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
    // The failure is recorded with EXPECT because an ASSERT macro returns without a value and so
    // cannot stand in a function that gives back a Page. The null handle therefore needs its own
    // early return before the tag calls.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << path;
    if (tif == nullptr) {
        return page;
    }
    // TIFFGetField writes through untyped variable arguments: the field's width must be the one
    // libtiff uses for the tag, 32 bits for the two dimensions, 16 for the sample tags and a float
    // for the resolution. A missing tag leaves the field as it was.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
    // These two tags may be left out of a TIFF when they have their default of 1. The Defaulted
    // call supplies that 1, where a plain TIFFGetField would leave 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    // Holds one decoded row. For 59 pixels of interleaved 8-bit colour that is 59 * 3 = 177 bytes.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    // Decoding each row is what finds a page cut short: the tags alone can be intact while image
    // data is missing. The row number in the message tells where the data ended.
    for (std::uint32_t y = 0; y < page.length; ++y) {
        EXPECT_EQ(TIFFReadScanline(tif, row.data(), y), 1) << path << " row " << y;
    }
    TIFFClose(tif);
    return page;
}

// Counts occurrences that do not overlap, as the search resumes behind each match: "aa" is found
// once in "aaa". The part must hold at least one character, because the search moves on by its
// length.
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The two lines every run that got past the usage checks ends with, on standard error.
std::string Summary(int written, const std::string& next) {
    // Summary(1, "6") gives "Images written: 1.", a line break, "Next beginning index: 6" and a
    // final line break. Compared through EndsWith, it also proves that nothing was printed after
    // these two lines.
    return "Images written: " + std::to_string(written) + ".\nNext beginning index: " + next + "\n";
}

// The length is checked first: for a text shorter than the ending, the subtraction in the second
// half would wrap around and compare would throw instead of answering false.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps failure messages readable for runs that may ask a hundred questions. The last 600 bytes
// are the useful ones, since the summary stands at the end.
std::string Tail(const std::string& text) {
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// Each test gets its own SANE configuration (only the test backend, so nothing else is loaded
// or searched), its own settings folder and its own output folder.
class VelloryScanTest : public testing::Test {
protected:
    // The members below are already initialised when this body runs, so the paths can be used
    // here. The output folder has to exist because a run with --yes refuses a missing one as a
    // usage error.
    VelloryScanTest() {
        SaneConfig::Write(saneConfig_);
        fs::create_directories(out_);
        fs::create_directories(root_.File("config"));
    }

    // The frontend-tester opened directly, at a small size so that a page takes milliseconds.
    std::vector<std::string> Scan(std::vector<std::string> extra) const {
        // Positions matter: index 1 holds the device and index 3 the output folder, and several
        // tests overwrite those two elements. A change in the order of the first four entries has
        // to be carried through to them.
        std::vector<std::string> arguments = {"-d",    "test:0",       "-o",    out_,
                                              "-t",    "page%03d.tif", "--set", "resolution=75",
                                              "--set", "br-x=20",      "--set", "br-y=20"};
        // The extras come last so that they win over the defaults: a second -t or a second --set
        // of the same option replaces the one above.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    // For runs that need only arguments and typed answers. With no input given, standard input is
    // at its end from the start, which a question takes as No.
    ScanProcess::Result Run(std::vector<std::string> arguments, std::string input = "") const {
        ScanProcess::Options options;
        options.arguments = std::move(arguments);
        options.input = std::move(input);
        return Run(std::move(options));
    }

    // Takes the options by value, so the entries added here do not pile up in a caller's object
    // that is used for a second run.
    ScanProcess::Result Run(ScanProcess::Options options) const {
        // The fixture's entries go to the front because ScanProcess keeps the last entry of each
        // name: a test that sets one of these variables itself still has its way.
        options.environment.insert(
            options.environment.begin(),
            {"SANE_CONFIG_DIR=" + saneConfig_, "XDG_CONFIG_HOME=" + root_.File("config")});
        return ScanProcess::Run(options);
    }

    // Joined as plain text, since the program's messages and lists are compared character by
    // character. An empty name gives the folder with a trailing slash, which is the path the
    // EmptyTemplate case expects in the message.
    std::string OutFile(const std::string& name) const { return out_ + "/" + name; }

    // Standard output of a run that wrote these files: their paths, one per line.
    std::string Listed(const std::vector<std::string>& names) const {
        // The order of the names counts, because the result is compared with the whole of standard
        // output. An empty list gives an empty string, so a case that writes nothing can use the
        // same comparison.
        std::string listed;
        for (const std::string& name : names) {
            listed += OutFile(name) + "\n";
        }
        return listed;
    }

    // Must stay above the two paths: members are initialised in the order of their declaration,
    // and both paths are computed from this folder. As the first member it is also destroyed last.
    TempDir root_;
    const std::string saneConfig_ = root_.File("sane");
    const std::string out_ = root_.File("out");
};

TEST_F(VelloryScanTest, ExistingFileAnsweredNoIsKeptAndNothingIsScanned) {
    std::ofstream(OutFile("page001.tif")) << "keep me";

    // The first answer confirms the file name, the second refuses to overwrite the file found
    // there.
    const ScanProcess::Result run = Run(Scan({}), "y\nn\n");

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(FileText(OutFile("page001.tif")), "keep me");
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"page001.tif"});
    // Without this message no page was begun, so the refusal was heard before the scanner was set
    // to work and not after a sheet had gone through.
    EXPECT_EQ(run.err.find("Scanning page"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Index 1 was not used, so it is still the next one.
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "1"))) << run.err;
    // The questions as the user sees them: caption, text, "[y/N] ".
    EXPECT_NE(run.err.find(Asked(Q::FirstFilename, OutFile("page001.tif")) + " [y/N] "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(Asked(Q::OverwriteFile, OutFile("page001.tif")) + " [y/N] "),
              std::string::npos)
        << run.err;
}

TEST_F(VelloryScanTest, ExistingFileAnsweredYesIsReplacedByTheScan) {
    std::ofstream(OutFile("page001.tif")) << "old";

    // Answers are read without regard to case or surrounding blanks.
    const ScanProcess::Result run = Run(Scan({"--set", "mode=Color"}), "Y\n  YES \n");

    // A flatbed hands over one image, then the scanner counts as closed.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, Listed({"page001.tif"}));
    EXPECT_TRUE(EndsWith(run.err, Summary(1, "2"))) << run.err;
    // 20 mm / 25.4 * 75 dpi = 59.06, of which 59 whole pixels remain in each direction. The three
    // samples and the resolution show that the --set values reached the file.
    const Page page = ReadPage(OutFile("page001.tif"));
    EXPECT_EQ(page.width, 59u); // 20 mm at 75 dpi
    EXPECT_EQ(page.length, 59u);
    EXPECT_EQ(page.samplesPerPixel, 3);
    EXPECT_EQ(page.bitsPerSample, 8);
    EXPECT_FLOAT_EQ(page.xResolution, 75);
    EXPECT_EQ(Count(run.err, "Scanning page 1..."), 1) << run.err;
}

TEST_F(VelloryScanTest, YesScansWithoutReadingInputButKeepsExistingFiles) {
    // Standard input is closed: anything read from it would be No.
    const ScanProcess::Result first = Run(Scan({"-b", "5", "--yes"}));
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, Listed({"page005.tif"}));
    EXPECT_TRUE(EndsWith(first.err, Summary(1, "6"))) << first.err;
    // One sample per pixel is the device's default mode. The later runs ask for Color, with three
    // samples, so this number tells whose page is in the file.
    EXPECT_EQ(ReadPage(OutFile("page005.tif")).samplesPerPixel, 1);
    // Kept to compare the file's bytes after the second run: a page rewritten with other content
    // would differ here even if its name and count looked right.
    const std::string written = FileText(OutFile("page005.tif"));

    // The same command again: the first run's page is kept, and the run says why it stopped.
    const ScanProcess::Result again = Run(Scan({"-b", "5", "--yes", "--set", "mode=Color"}));
    // The refused overwrite ends the run with index 5 unused, hence exit status 1 and a summary
    // that still names 5.
    EXPECT_EQ(again.exitStatus, 1) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find(Asked(Q::OverwriteFile, OutFile("page005.tif")) +
                             " [y/N] n (--yes keeps existing files; --overwrite replaces them)\n"),
              std::string::npos)
        << again.err;
    EXPECT_TRUE(EndsWith(again.err, Summary(0, "5"))) << again.err;
    EXPECT_EQ(FileText(OutFile("page005.tif")), written);

    // The third run differs from the second by --overwrite alone, so the page turning to three
    // samples is the effect of that option.
    const ScanProcess::Result replaced =
        Run(Scan({"-b", "5", "--yes", "--overwrite", "--set", "mode=Color"}));
    EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
    EXPECT_EQ(replaced.out, Listed({"page005.tif"}));
    EXPECT_EQ(ReadPage(OutFile("page005.tif")).samplesPerPixel, 3);
}

TEST_F(VelloryScanTest, YesDoesNotLetATemplateWithoutAConversionReplaceItsOwnPages) {
    // The template gives "fixed.tif" for index 1 and for index 2. The second name therefore meets
    // the file just written, and --yes keeps existing files even when the run made them itself.
    // One page is counted and 2 is left as the next index.
    const ScanProcess::Result run = Run(Scan({"-t", "fixed.tif", "-n", "2", "--yes"}));

    // The second page would replace the first: the run ends there, and says so.
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out, Listed({"fixed.tif"}));
    EXPECT_EQ(Count(run.err, "Scanning page"), 1) << run.err;
    EXPECT_TRUE(EndsWith(run.err, Summary(1, "2"))) << run.err;
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"fixed.tif"});
}

TEST_F(VelloryScanTest, NoAnswerToTheFirstNameEndsWithNothingDone) {
    // Three ways of not saying yes: a plain no, the end of input before any answer, and a word
    // that is no answer at all. None of them may be taken as consent.
    for (const std::string input : {"n\n", "", "maybe\n"}) {
        const ScanProcess::Result run = Run(Scan({}), input);

        EXPECT_EQ(run.exitStatus, 1) << input << run.err;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_TRUE(EndsWith(run.err, Summary(0, "1"))) << input << run.err;
        EXPECT_TRUE(FolderEntries(out_).empty()) << input;
    }
}

TEST_F(VelloryScanTest, ClosedStandardInputAnswersNo) {
    ScanProcess::Options options;
    options.arguments = Scan({});
    // A closed descriptor is not the same as an empty pipe: reading it fails instead of reporting
    // the end of input, and number 0 is free for the next file the child opens. The question must
    // still come out as No.
    options.closeInput = true;

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // The line break right after the prompt belongs to the expected text: with no one typing
    // Enter, the program has to end the line itself before it prints the summary.
    EXPECT_NE(run.err.find("Is this correct? [y/N] \n"), std::string::npos) << run.err;
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "1"))) << run.err;
    EXPECT_TRUE(FolderEntries(out_).empty());
}

// One series of answers and its outcome. The number of pages written is taken from the length of
// the list, while next is the index printed in the summary and skipQuestions counts the names
// offered for skipping.
struct SkipCase {
    std::string input;
    int exitStatus;
    std::vector<std::string> written;
    std::string next;
    int skipQuestions;
};

// GoogleTest finds this overload by the argument's type and uses it to name the case in its
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
}

class VelloryScanSkipTest : public VelloryScanTest, public testing::WithParamInterface<SkipCase> {};

// Folders where the files would go cannot be written: each is offered for skipping before any
// image is acquired, and the reason is given once.
TEST_P(VelloryScanSkipTest, FolderInTheWayIsOfferedForSkipping) {
    // A folder of the same name stops even root from opening the file for writing, which
    // permission bits would not do. The case thus works whoever runs the tests.
    fs::create_directory(OutFile("page001.tif"));
    fs::create_directory(OutFile("page002.tif"));

    const ScanProcess::Result run = Run(Scan({}), GetParam().input);

    EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.err;
    EXPECT_EQ(run.out, Listed(GetParam().written));
    EXPECT_TRUE(
        EndsWith(run.err, Summary(static_cast<int>(GetParam().written.size()), GetParam().next)))
        << run.err;
    // Matches the question for whichever path it names, so it gives the total over both folders.
    // The next check then asks for the full text with the first path.
    EXPECT_EQ(Count(run.err, AskedUpToPath(Q::SkipUnwritableName)), GetParam().skipQuestions)
        << run.err;
    EXPECT_NE(run.err.find(Asked(Q::SkipUnwritableName, OutFile("page001.tif"))),
              std::string::npos);
    // Together with the check below, this shows that the reason is printed for the first name and
    // not repeated for the second, which fails in the same way.
    EXPECT_EQ(Count(run.err, "vellory-scan: cannot write \"" + OutFile("page001.tif") +
                                 "\": Is a directory\n"),
              1)
        << run.err;
    EXPECT_EQ(Count(run.err, "vellory-scan: cannot write"), 1) << run.err;
    EXPECT_TRUE(fs::is_directory(OutFile("page001.tif")));
    EXPECT_TRUE(fs::is_directory(OutFile("page002.tif")));
}

// The first y confirms the file name, the others answer the skip questions. With y, y, y the
// indexes 1 and 2 are skipped, page003.tif is written and 4 comes next. With y, y, n index 1 is
// skipped and the refusal at 2 leaves 2 as the next index. With y, n nothing is skipped and 1
// remains.
INSTANTIATE_TEST_SUITE_P(Answers, VelloryScanSkipTest,
                         testing::Values(SkipCase{"y\ny\ny\n", 0, {"page003.tif"}, "4", 2},
                                         SkipCase{"y\ny\nn\n", 1, {}, "2", 2},
                                         SkipCase{"y\nn\n", 1, {}, "1", 1}));

struct DeadEnd {
    // Becomes part of the test's name through the generator at the instantiation, so it may hold
    // only letters, digits and underscores and must be unique in the suite.
    std::string name;
    std::string fileTemplate;
    std::string firstPath; // below the output folder
    std::string reason;
};

void PrintTo(const DeadEnd& c, std::ostream* os) {
    *os << c.name;
}

class VelloryScanDeadEndTest : public VelloryScanTest,
                               public testing::WithParamInterface<DeadEnd> {};

// A name that no later index can mend ends a --yes run at the first question, with the reason,
// instead of asking about every index.
TEST_P(VelloryScanDeadEndTest, YesEndsAtANameNoIndexCanMend) {
    // Two obstacles for the templates below: a folder where a file should go, and a plain file
    // where a folder would have to be.
    fs::create_directory(OutFile("same"));
    std::ofstream(OutFile("notes")) << "notes";

    // Starting at 3 makes the path in the message show that the index was filled in, as in
    // "notes/p003.tif", and lets the summary prove that no index was passed over.
    const ScanProcess::Result run = Run(Scan({"-t", GetParam().fileTemplate, "-y", "-b", "3"}));

    EXPECT_EQ(run.exitStatus, 1) << Tail(run.err);
    // A single question is the point of the test: a run that tried one index after another would
    // ask this again for each.
    EXPECT_EQ(Count(run.err, AskedUpToPath(Q::SkipUnwritableName)), 1) << Tail(run.err);
    EXPECT_NE(run.err.find("vellory-scan: cannot write \"" + OutFile(GetParam().firstPath) +
                           "\": " + GetParam().reason + "\n"),
              std::string::npos)
        << run.err;
    // The words in brackets tell this ending from the one after a hundred skipped names, which
    // also exits with 1.
    EXPECT_NE(run.err.find("[y/N] n (no later index can be written either)\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "3"))) << Tail(run.err);
    EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"notes", "same"}));
}

// The cases fail for different reasons that a higher index leaves in place. In NameTooLong the 300
// letters exceed the 255 bytes that common Linux file systems allow for one name, whatever number
// follows them.
INSTANTIATE_TEST_SUITE_P(
    Destinations, VelloryScanDeadEndTest,
    testing::Values(
        // Without a conversion every index names the same folder.
        DeadEnd{"NoConversion", "same", "same", "Is a directory"},
        DeadEnd{"EmptyTemplate", "", "", "Is a directory"},
        DeadEnd{"NotAFolder", "notes/p%03d.tif", "notes/p003.tif", "Not a directory"},
        DeadEnd{"NameTooLong", std::string(300, 'n') + "%d.tif", std::string(300, 'n') + "3.tif",
                "File name too long"}),
    [](const testing::TestParamInfo<DeadEnd>& info) { return info.param.name; });

// A folder that is not there is offered for creation once the first name is confirmed, with
// every missing folder above it; No ends the run before anything is scanned, and a folder that
// cannot be made says why.
struct MissingFolderCase {
    std::string name;
    std::string folder;       // -o, below the test's output folder
    std::string fileTemplate; // -t
    std::string input;        // "--yes" for that option instead
    bool asUser;              // run as an ordinary user, for whom the output folder is read-only
    int exitStatus;
    // The table is built before a fixture exists, so the temporary folder's path is not known yet.
    // The test puts it in where the "@" stands.
    std::vector<std::string> told;    // on standard error; "@" stands for the output folder
    std::vector<std::string> written; // pages, below the output folder
};

void PrintTo(const MissingFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class VelloryScanMissingFolderTest : public VelloryScanTest,
                                     public testing::WithParamInterface<MissingFolderCase> {};

TEST_P(VelloryScanMissingFolderTest, IsOfferedForCreation) {
    const MissingFolderCase& c = GetParam();
    // An empty folder means the output folder itself, which exists; the missing level then comes
    // from the template.
    const std::string folder = c.folder.empty() ? out_ : OutFile(c.folder);
    ScanProcess::Options options;
    options.arguments = Scan({"-t", c.fileTemplate});
    // Index 3 is the value of -o in the list that Scan builds.
    options.arguments[3] = folder;
    // With --yes standard input stays empty, so a question that still waited for an answer would
    // get the end of input.
    if (c.input == "--yes") {
        options.arguments.push_back(c.input);
    } else {
        options.input = c.input;
    }
    if (c.asUser) {
        // Only root can take on another user's id. Run by anyone else, the child could not be
        // started as the test needs it, so the case is skipped instead of reported as failed.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to become an ordinary user";
        }
        // The unprivileged child must be able to pass through the temporary folder to reach the
        // SANE configuration and the output folder below it. Write permission stays with the
        // owner.
        fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        options.runAs = 65534; // nobody
    }

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, c.exitStatus) << Tail(run.err);
    // A copy, since the placeholder is replaced in it while the case itself is const.
    for (std::string told : c.told) {
        // The search starts again from the beginning after each replacement, so the output
        // folder's own path must not contain an "@".
        for (std::size_t at = told.find('@'); at != std::string::npos; at = told.find('@')) {
            told.replace(at, 1, out_);
        }
        EXPECT_NE(run.err.find(told), std::string::npos) << told << "\n" << run.err;
    }
    // Listed is of no use here because it builds on the output folder, while these pages lie below
    // the folder given with -o. For "new/sub" the expected line ends in "new/sub/page001.tif".
    std::string listed;
    for (const std::string& page : c.written) {
        listed += folder + "/" + page + "\n";
        EXPECT_EQ(ReadPage(folder + "/" + page).width, 59u) << page; // 20 mm at 75 dpi
    }
    EXPECT_EQ(run.out, listed);
    // A missing folder has a question of its own, so the wording used for a name that cannot be
    // written must not appear as well.
    EXPECT_EQ(Count(run.err, "Cannot open"), 0) << run.err;
    // A case writes one page or none, starting at index 1, so the next index is 2 or still 1.
    EXPECT_TRUE(EndsWith(
        run.err, Summary(static_cast<int>(c.written.size()), c.written.empty() ? "1" : "2")))
        << Tail(run.err);
}

// In the typed answers the first y confirms the file name and the second line answers the offer to
// create the folder. With --yes the name is confirmed without input but the folder is not created.
INSTANTIATE_TEST_SUITE_P(
    Answers, VelloryScanMissingFolderTest,
    testing::Values(MissingFolderCase{"YesCreatesEveryMissingLevel",
                                      "new/sub",
                                      "page%03d.tif",
                                      "y\ny\n",
                                      false,
                                      0,
                                      {Asked(Q::CreateFolder, "@/new/sub") + " [y/N] y\n"},
                                      {"page001.tif"}},
                    MissingFolderCase{"NoEndsBeforeAnythingIsScanned",
                                      "new",
                                      "page%03d.tif",
                                      "y\nn\n",
                                      false,
                                      1,
                                      {Asked(Q::CreateFolder, "@/new")},
                                      {}},
                    MissingFolderCase{"TheTemplatesFolderToo",
                                      "",
                                      "sub/page%03d.tif",
                                      "y\ny\n",
                                      false,
                                      0,
                                      {Asked(Q::CreateFolder, "@/sub")},
                                      {"sub/page001.tif"}},
                    MissingFolderCase{
                        "YesCreatesNoTemplateFolder",
                        "",
                        "sub/page%03d.tif",
                        "--yes",
                        false,
                        1,
                        {Asked(Q::CreateFolder, "@/sub") + " [y/N] n (--yes creates no folder)\n"},
                        {}},
                    MissingFolderCase{
                        "OneThatCannotBeCreatedSaysWhy",
                        "new",
                        "page%03d.tif",
                        "y\ny\n",
                        true,
                        1,
                        {"vellory-scan: cannot create the folder \"@/new\": Permission denied\n" +
                         Asked(Q::FolderNotCreated, "@/new") + "\n"},
                        {}}),
    [](const testing::TestParamInfo<MissingFolderCase>& info) { return info.param.name; });

// The files would go into a folder the user may not write: run as an unprivileged user, since
// root may write anywhere.
TEST_F(VelloryScanTest, YesEndsAtAFolderThatCannotBeWritten) {
    // Lets an unprivileged child pass through to the configuration and the output folder. Without
    // this the run could fail for the wrong reason, before it reached the folder under test.
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    // Write permission is taken from everyone, the owner included, so the test also holds when an
    // ordinary user runs it as the folder's owner.
    fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    ScanProcess::Options options;
    options.arguments = Scan({"-y"});
    // Root passes over permission bits, so the child has to give up root. For an ordinary user the
    // bits set above are enough, and the test need not be skipped.
    if (::geteuid() == 0) {
        options.runAs = 65534; // nobody
    }

    const ScanProcess::Result run = Run(options);

    EXPECT_EQ(run.exitStatus, 1) << Tail(run.err);
    // The folder refuses each index alike, so one question is enough to end the run.
    EXPECT_EQ(Count(run.err, AskedUpToPath(Q::SkipUnwritableName)), 1) << Tail(run.err);
    EXPECT_NE(run.err.find("vellory-scan: cannot write \"" + OutFile("page001.tif") +
                           "\": Permission denied\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "1"))) << Tail(run.err);
    EXPECT_TRUE(FolderEntries(out_).empty());
}

TEST_F(VelloryScanTest, YesSkipsAtMostAHundredNamesInARow) {
    // Each name is in the way on its own account: the next index might be free.
    for (int index = 1; index <= 101; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.tif", index);
        // A folder under each of the names page001.tif to page101.tif: one more than --yes is
        // willing to skip.
        fs::create_directory(OutFile(name));
    }

    const ScanProcess::Result run = Run(Scan({"-y"}));

    EXPECT_EQ(run.exitStatus, 1) << Tail(run.err);
    // A hundred names are skipped and the question about the 101st is answered with n, which makes
    // 101 questions and leaves 101 as the next index.
    EXPECT_EQ(Count(run.err, "Cannot open \""), 101);
    // All these names fail for the same reason, and it is printed once instead of 101 times.
    EXPECT_EQ(Count(run.err, "vellory-scan: cannot write"), 1);
    EXPECT_NE(run.err.find("[y/N] n (--yes skips at most 100 names in a row)\n"),
              std::string::npos);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "101"))) << Tail(run.err);
}

TEST_F(VelloryScanTest, FeederRunsUntilEmpty) {
    const ScanProcess::Result run = Run(Scan(
        {"-b", "7", "-y", "--set", "mode=Color", "--set", "source=Automatic Document Feeder"}));

    // The frontend-tester's feeder holds ten sheets.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Ten sheets from index 7 on take the indexes 7 to 16, so the summary has to name 17.
    std::vector<std::string> names;
    for (int index = 7; index <= 16; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.tif", index);
        names.push_back(name);
    }
    EXPECT_EQ(run.out, Listed(names));
    EXPECT_TRUE(EndsWith(run.err, Summary(10, "17"))) << run.err;
    // Comparing the whole folder also rules out a staging file or an eleventh page left beside the
    // ten.
    EXPECT_EQ(FolderEntries(out_), names);
    for (const std::string& name : names) {
        const Page page = ReadPage(OutFile(name));
        EXPECT_EQ(page.width, 59u) << name;
        EXPECT_EQ(page.length, 59u) << name;
        EXPECT_EQ(page.samplesPerPixel, 3) << name;
    }
    // Ten and not eleven: finding the feeder empty must not be announced as one more page.
    EXPECT_EQ(Count(run.err, "Scanning page "), 10) << run.err;
    // The message counts the pages of this run and not the file index: the tenth sheet is page 10
    // here although its file is page016.tif.
    EXPECT_NE(run.err.find("Scanning page 10...\n"), std::string::npos) << run.err;
}

// As a user runs it, without the tests' preloaded library that keeps the test backend's reader
// thread on deferred cancellation: the program keeps it so itself (that backend cancels the
// thread as a frame's last byte is read, and a cancel inside malloc hung nearly every run of
// pages written as they arrive). Three whole feeder runs end.
TEST_F(VelloryScanTest, FeederRunsOfTheTestDeviceEndWithoutHelp) {
    for (int run = 0; run < 3; ++run) {
        // Emptied before each run, because --yes keeps existing files and a second run would end
        // at the first name.
        fs::remove_all(out_);
        fs::create_directories(out_);
        ScanProcess::Options options;
        // Large pages make for many reads per frame: 200 mm at 300 dpi is about 2362 pixels each
        // way, and with three bytes per pixel about 16.7 MB a sheet.
        options.arguments =
            Scan({"-y", "--set", "mode=Color", "--set", "resolution=300", "--set", "br-x=200",
                  "--set", "br-y=200", "--set", "source=Automatic Document Feeder"});
        // An entry with an empty value replaces the one ScanProcess puts in by default, so nothing
        // is preloaded into the child.
        options.environment = {"LD_PRELOAD="};
        const ScanProcess::Result result = Run(options);
        // A run that hangs is killed by ScanProcess after its time limit and reports -1, so it
        // ends up here as a failure. ASSERT spares the wait for the remaining runs.
        ASSERT_EQ(result.exitStatus, 0) << "run " << run << "\n" << Tail(result.err);
        EXPECT_EQ(FolderEntries(out_).size(), 10u) << "run " << run;
    }
}

// Case 3: the batch that runs out of indexes says why it ends.
TEST_F(VelloryScanTest, FeederAtTheLargestIndexSaysWhyItStops) {
    const ScanProcess::Result run =
        Run(Scan({"-b", "2147483646", "-y", "--set", "source=Automatic Document Feeder"}));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // Two pages take the last two indexes an int can hold. The 03 in the template is a minimum
    // width, so all ten digits appear. There is no index after 2147483647, which is why the
    // summary repeats it instead of going one further.
    EXPECT_EQ(run.out, Listed({"page2147483646.tif", "page2147483647.tif"}));
    EXPECT_TRUE(EndsWith(run.err, Summary(2, "2147483647"))) << run.err;
    EXPECT_NE(run.err.find(Asked(Q::IndexLimitReached) + "\n"), std::string::npos) << run.err;
}

// Once the count is reached the batch ends: the file at the next name is neither asked about nor
// touched, since no page will come for it.
TEST_F(VelloryScanTest, PageCountClosesTheScanner) {
    // These two files lie exactly one index behind the last page of each run below: 4 after the
    // feeder's pages 1 to 3, and 7 after the flatbed's 5 and 6.
    std::ofstream(OutFile("page004.tif")) << "someone's";
    std::ofstream(OutFile("page007.tif")) << "someone's";
    // Sixteen-bit grey: the pages count, whatever their kind.
    const ScanProcess::Result feeder = Run(
        Scan({"-y", "-n", "3", "--set", "depth=16", "--set", "source=Automatic Document Feeder"}));
    EXPECT_EQ(feeder.exitStatus, 0) << feeder.err;
    EXPECT_EQ(feeder.out, Listed({"page001.tif", "page002.tif", "page003.tif"}));
    EXPECT_TRUE(EndsWith(feeder.err, Summary(3, "4"))) << feeder.err;
    EXPECT_EQ(ReadPage(OutFile("page003.tif")).bitsPerSample, 16);

    // A flatbed with a count gives that many pages without a pause. Only --batch-prompt makes it
    // wait between them, which the count of zero prompts below confirms.
    const ScanProcess::Result flatbed = Run(Scan({"-y", "-n", "2", "-b", "5"}));
    EXPECT_EQ(flatbed.exitStatus, 0) << flatbed.err;
    EXPECT_EQ(flatbed.out, Listed({"page005.tif", "page006.tif"}));
    EXPECT_TRUE(EndsWith(flatbed.err, Summary(2, "7"))) << flatbed.err;
    EXPECT_EQ(Count(flatbed.err, "Place the next page"), 0) << flatbed.err;
    // Both runs are checked for overwrite questions, since asking about the next name would
    // already be wrong even if the file then survived.
    for (const ScanProcess::Result* run : {&feeder, &flatbed}) {
        EXPECT_EQ(Count(run->err, AskedUpToPath(Q::OverwriteFile)), 0) << run->err;
    }
    EXPECT_EQ(FileText(OutFile("page004.tif")), "someone's");
    EXPECT_EQ(FileText(OutFile("page007.tif")), "someone's");
}

// The arguments come on top of -y and --batch-prompt. Pages and prompts are counted apart because
// a prompt answered by the end of input brings no further page.
struct PromptCase {
    std::vector<std::string> arguments;
    std::string input;
    int pages;
    int prompts;
};

void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.arguments) << " " << testing::PrintToString(c.input);
}

class VelloryScanBatchPromptTest : public VelloryScanTest,
                                   public testing::WithParamInterface<PromptCase> {};

// On a flatbed each page after the first waits for Enter; the end of input stops, and the run
// counts as done: the scanner had no more pages to give.
TEST_P(VelloryScanBatchPromptTest, FlatbedWaitsForEachNextPage) {
    std::vector<std::string> arguments = {"-y", "--batch-prompt"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());

    const ScanProcess::Result run = Run(Scan(arguments), GetParam().input);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Standard output has one line per page written, so counting line breaks counts the pages.
    EXPECT_EQ(Count(run.out, "\n"), GetParam().pages) << run.out;
    EXPECT_EQ(Count(run.err, "Scanning page"), GetParam().pages) << run.err;
    EXPECT_EQ(Count(run.err, "Place the next page and press Enter, or Ctrl-D to stop \n"),
              GetParam().prompts)
        << run.err;
    // The numbering starts at 1, so after n pages the next index is n + 1.
    EXPECT_TRUE(EndsWith(run.err, Summary(GetParam().pages, std::to_string(GetParam().pages + 1))))
        << run.err;
}

// With a count of 3, three Enters give three pages but two prompts, as the last page needs none
// after it. One Enter gives page 1, a prompt, page 2, a prompt, then the end of input stops the
// run: two pages, two prompts. Without a count a prompt follows each page, so two Enters give
// three of both, and no input gives one of both.
INSTANTIATE_TEST_SUITE_P(Answers, VelloryScanBatchPromptTest,
                         testing::Values(PromptCase{{"-n", "3"}, "\n\n\n", 3, 2},
                                         PromptCase{{"-n", "3"}, "\n", 2, 2},
                                         PromptCase{{}, "\n\n", 3, 3}, PromptCase{{}, "", 1, 1}));

TEST_F(VelloryScanTest, IndexFileCarriesTheNumberingAcrossRuns) {
    // The file gets a folder of its own so that the last check can list it and find anything left
    // beside it.
    const std::string indexFile = root_.File("state/next-index");
    fs::create_directories(root_.File("state"));

    // No file yet: -b gives the beginning, and the file is made.
    const ScanProcess::Result first =
        Run(Scan({"-y", "-n", "2", "-b", "5", "--index-file", indexFile}));
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, Listed({"page005.tif", "page006.tif"}));
    // The file holds the next free index and not the last one used: after pages 5 and 6 it says 7.
    EXPECT_EQ(FileText(indexFile), "7\n");

    // The file wins over -b.
    const ScanProcess::Result second = Run(Scan({"-y", "-b", "5", "--index-file", indexFile}));
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // Although -b says 5 again, the page is number 7. Were the file ignored, this run would meet
    // page005.tif and end there.
    EXPECT_EQ(second.out, Listed({"page007.tif"}));
    EXPECT_EQ(FileText(indexFile), "8\n");

    // Stopped at the first name by Ctrl-C: the file is written all the same, and nothing staged
    // is left beside it.
    ScanProcess::Options options;
    // There is no -y here, so the run stops at its first question, where the signal is to reach
    // it.
    options.arguments = Scan({"--index-file", indexFile});
    // With standard input closed, the question would be answered No at once and the run could end
    // before the signal came.
    options.keepInputOpen = true;
    options.interruptWhen = "[y/N] ";
    const ScanProcess::Result interrupted = Run(options);
    EXPECT_EQ(interrupted.signal, SIGINT) << interrupted.err;
    EXPECT_TRUE(EndsWith(interrupted.err, Summary(0, "8"))) << interrupted.err;
    EXPECT_EQ(FileText(indexFile), "8\n");
    EXPECT_EQ(FolderEntries(root_.File("state")), std::vector<std::string>{"next-index"});
}

TEST_F(VelloryScanTest, IndexFileThatHoldsNoIndexIsAUsageError) {
    const std::string indexFile = root_.File("next-index");
    // In turn: nothing at all, no number, a negative number, one above the largest index, and a
    // number with letters behind it. Reading the leading digits alone would wrongly accept the
    // last as 12.
    for (const std::string text : {"", "abc\n", "-3\n", "99999999999\n", "12abc\n"}) {
        std::ofstream(indexFile) << text;

        const ScanProcess::Result run = Run(Scan({"-y", "--index-file", indexFile}));

        EXPECT_EQ(run.exitStatus, 2) << text << run.err;
        EXPECT_NE(run.err.find("vellory-scan: the index file \"" + indexFile + "\" holds"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << run.err;
        // The file is left as it was found, so the user can still see what it held. Storing an
        // index at the end of the run would have replaced it.
        EXPECT_EQ(FileText(indexFile), text);
        EXPECT_TRUE(FolderEntries(out_).empty());
    }
}

TEST_F(VelloryScanTest, ScannerErrorIsOneLineAndEndsTheBatch) {
    // The test backend's read-return-value option makes its reads report the given status, so the
    // failure comes after the scan was started and not at the opening.
    const ScanProcess::Result run =
        Run(Scan({"-y", "--set", "read-return-value=SANE_STATUS_IO_ERROR"}));

    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("vellory-scan: Scanning page 1 failed: Error during device I/O.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(EndsWith(run.err, Summary(0, "1"))) << run.err;
    // The page had been begun when the error came, so an empty folder shows that neither a partial
    // page nor a staging file stays behind.
    EXPECT_TRUE(FolderEntries(out_).empty());
}

TEST_F(VelloryScanTest, ScannerThatCannotBeOpenedStillEndsWithTheTwoLines) {
    // Two ways to fail: a device the test backend does not have, and a backend that the
    // configuration does not name.
    for (const std::string device : {"test:99", "nosuchbackend:0"}) {
        std::vector<std::string> arguments = Scan({"-b", "5", "-y"});
        arguments[1] = device;
        const ScanProcess::Result run = Run(arguments);

        EXPECT_EQ(run.exitStatus, 1) << device << run.err;
        EXPECT_NE(run.err.find("vellory-scan: The scanner \"" + device + "\" could not be opened"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "") << device;
        // Nothing was scanned, so the next index is the one given with -b. A script that reads the
        // last line gets a usable number even from this run.
        EXPECT_TRUE(EndsWith(run.err, Summary(0, "5"))) << run.err;
        EXPECT_TRUE(FolderEntries(out_).empty());
    }
}

// Standard output is the list of files a following command works on: a failure to write it is
// a failure of the run, even though the pages themselves were written.
TEST_F(VelloryScanTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    // One way each for standard output to fail: a full device, a closed descriptor and a pipe
    // without a reader. The reason is the system's text for the error that each one gives.
    struct Case {
        std::string outputTo;
        bool closeOutput;
        bool readerGone;
        std::string reason;
    };
    // A reader that went away does not stop the feeder halfway either.
    for (const Case& c :
         {Case{"/dev/full", false, false, "No space left on device"},
          Case{"", true, false, "Bad file descriptor"}, Case{"", false, true, "Broken pipe"}}) {
        // The pages of the case before would otherwise stop this one at its first name.
        fs::remove_all(out_);
        fs::create_directories(out_);
        ScanProcess::Options options;
        options.arguments = Scan({"-y", "-n", "2", "--set", "source=Automatic Document Feeder"});
        options.outputTo = c.outputTo;
        options.closeOutput = c.closeOutput;
        // ScanProcess starts the child with SIGPIPE at its default, which would end a program that
        // does nothing about it. Exit status 1 and the words "Broken pipe" show that the program
        // takes the error as a failed write instead.
        options.outputReaderGone = c.readerGone;

        const ScanProcess::Result run = Run(options);

        EXPECT_EQ(run.exitStatus, 1) << c.reason << run.err;
        // Both pages are counted and the complaint comes after the summary, so the scanning was
        // finished before the failed list decided the exit status.
        EXPECT_TRUE(EndsWith(run.err, Summary(2, "3") +
                                          "vellory-scan: cannot write to standard "
                                          "output: " +
                                          c.reason + "\n"))
            << run.err;
        EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"page001.tif", "page002.tif"}));
    }
}

// What a script does with the list: hand the paths to the next command, also paths with
// blanks, and with names relative to a folder given relative to the working directory.
TEST_F(VelloryScanTest, ListedPathsFeedTheNextCommand) {
    // The blank in the folder's name would split the path in two for an xargs that reads words.
    // The command therefore pairs --print0 with xargs -0.
    const std::string folder = OutFile("two words");
    fs::create_directories(folder);
    std::vector<std::string> arguments =
        Scan({"-y", "-n", "2", "--print0", "--set", "source=Automatic Document Feeder"});
    arguments[3] = folder;
    ScanProcess::Options options;
    options.program = "/bin/bash";
    // The word "bash" after the script becomes $0, so the scan's arguments start at $1 and "$@"
    // passes all of them on. Left out, the first argument would be lost.
    options.arguments = {"-c", "\"$VELLORY_SCAN\" \"$@\" | xargs -0 ls -d --", "bash"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());

    const ScanProcess::Result run = Run(options);

    // A pipeline's status is that of its last command, here xargs. The scan itself is judged by
    // the paths that ls found and printed.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, folder + "/page001.tif\n" + folder + "/page002.tif\n");

    // A relative folder, from the folder above it: each path opens from the working directory.
    options.arguments = {"-c",
                         "cd \"$1\" && shift && \"$VELLORY_SCAN\" \"$@\" -o out -t "
                         "'rel%d.tif' | xargs ls --",
                         "bash",
                         root_.Path(),
                         "-y",
                         "-d",
                         "test:0",
                         "--set",
                         "resolution=75"};
    // In this command $1 is the folder to change to, and shift removes it before "$@" goes to the
    // scan. The listed path must be relative as well, "out/rel1.tif", or ls would not find it from
    // there.
    const ScanProcess::Result relative = Run(options);
    EXPECT_EQ(relative.exitStatus, 0) << relative.err;
    EXPECT_EQ(relative.out, "out/rel1.tif\n");
}

struct InterruptCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    // The signal is sent once standard error holds this text, so it fixes the moment that the case
    // is about.
    std::string when;
    std::string shows; // on standard error after the interrupt
    std::vector<std::string> written = {};
    std::string next = "1";
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class VelloryScanInterruptTest : public VelloryScanTest,
                                 public testing::WithParamInterface<InterruptCase> {};

// Ctrl-C ends the batch through its end: whatever was being read is discarded, the scanner is
// closed and nothing partial is left in the folder; then the program dies by the signal.
TEST_P(VelloryScanInterruptTest, CtrlCEndsTheBatchWithNothingPartial) {
    ScanProcess::Options options;
    options.arguments = Scan(GetParam().arguments);
    options.input = GetParam().input;
    // Standard input must stay open, or a question or a prompt would meet the end of input and the
    // run could end by itself before the signal.
    options.keepInputOpen = true;
    options.interruptWhen = GetParam().when;

    const ScanProcess::Result run = Run(options);

    // Stops here if the child ended before the awaited text appeared, since the checks below would
    // then judge a run that was never interrupted.
    ASSERT_TRUE(run.interruptSent) << run.err;
    // Set only when the process was ended by the signal itself. A program that caught it and
    // exited with a status of its own would show 0 here.
    EXPECT_EQ(run.signal, SIGINT) << run.exitStatus << run.err;
    EXPECT_EQ(run.out, Listed(GetParam().written));
    EXPECT_TRUE(
        EndsWith(run.err, Summary(static_cast<int>(GetParam().written.size()), GetParam().next)))
        << run.err;
    EXPECT_EQ(FolderEntries(out_), GetParam().written);
    EXPECT_NE(run.err.find(GetParam().shows), std::string::npos) << run.err;
    // Only in this case was nothing confirmed before the signal came, so the scanner must not have
    // been started at all.
    if (GetParam().name == "WaitingForAnAnswer") {
        EXPECT_EQ(run.err.find("Scanning page"), std::string::npos) << run.err;
    }
}

// The next index keeps its default of 1 in all three cases: the first two start at 1 and write
// nothing, while the third starts at 0, writes p0.tif and waits for the page after it.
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
        InterruptCase{"WaitingForAnAnswer", {}, "", "[y/N] ", "Is this correct? [y/N] "},
        InterruptCase{"WaitingForTheNextPage",
                      {"-y", "--batch-prompt", "-b", "0", "-t", "p%d.tif"},
                      "",
                      "Ctrl-D to stop ",
                      "Place the next page",
                      {"p0.tif"}}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// A service manager's SIGTERM and a closed terminal's SIGHUP end a batch as Ctrl-C does: the
// sheet being read is dropped, the pages before it stay, the index file is stored and nothing
// staged is left beside it or the pages; then the program dies by the signal that came.
TEST_F(VelloryScanTest, TermAndHangUpEndTheBatchAsCtrlCDoes) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        // A new folder for each signal, so the second round does not go on from the index stored
        // by the first.
        TempDir state;
        const std::string indexFile = state.File("next-index");
        fs::remove_all(out_);
        fs::create_directories(out_);
        ScanProcess::Options options;
        // Sheet 2 of the feeder takes seconds: 1 KiB pieces with 200 ms pauses.
        options.arguments = Scan({"-y", "--index-file", indexFile, "-b", "7", "--set",
                                  "source=Automatic Document Feeder", "--set", "read-limit=yes",
                                  "--set", "read-limit-size=1024", "--set", "read-delay=yes",
                                  "--set", "read-delay-duration=200000"});
        // When this text appears, sheet 1 has been written as page007.tif and sheet 2 is being
        // read: one page to keep and one to drop.
        options.interruptWhen = "Scanning page 2...\n";
        options.interruptSignal = signal;

        const ScanProcess::Result run = Run(options);

        ASSERT_TRUE(run.interruptSent) << run.err;
        EXPECT_EQ(run.signal, signal) << run.exitStatus << run.err;
        EXPECT_EQ(run.out, Listed({"page007.tif"}));
        // Checked as one piece, so the order counts too: the cancelled page is reported first and
        // the two summary lines still come last.
        EXPECT_TRUE(EndsWith(run.err, "Page 2 cancelled\n" + Summary(1, "8"))) << Tail(run.err);
        EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"page007.tif"});
        // Sheet 2 was dropped, so its index 8 is free again and the next run starts there.
        EXPECT_EQ(FileText(indexFile), "8\n") << strsignal(signal);
        EXPECT_EQ(FolderEntries(state.Path()), std::vector<std::string>{"next-index"});
    }
}

// One Ctrl-C stops a script's loop of runs, as it stops any command in a loop.
TEST_F(VelloryScanTest, CtrlCStopsTheShellLoopAroundIt) {
    ScanProcess::Options options;
    options.program = "/bin/bash";
    // Bash gives up a loop when its command was ended by SIGINT, but goes on after one that caught
    // the signal and exited normally. The echo after each run would show the loop going on.
    options.arguments = {"-c",
                         "for i in 1 2 3; do \"$VELLORY_SCAN\" \"$@\"; echo \"after run $i\"; "
                         "done",
                         "bash"};
    const std::vector<std::string> arguments = Scan({});
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.keepInputOpen = true;
    options.interruptWhen = "[y/N] ";

    const ScanProcess::Result run = Run(options);

    ASSERT_TRUE(run.interruptSent) << run.err;
    // The process watched here is bash, which ends itself by SIGINT once its command has died of
    // it.
    EXPECT_EQ(run.signal, SIGINT) << run.exitStatus << run.err;
    EXPECT_EQ(run.out, "");
    // The first question appears once, so no second run was started.
    EXPECT_EQ(Count(run.err, BatchQuestion::Caption(BatchQuestion::Id::FirstFilename)), 1)
        << run.err;
}

// A background job of a script starts with SIGINT ignored; Ctrl-C at the terminal is not for it.
TEST_F(VelloryScanTest, IgnoredInterruptStaysIgnored) {
    ScanProcess::Options options;
    // About a second to read, in 1 KiB pieces.
    options.arguments = Scan({"-y", "--set", "read-limit=yes", "--set", "read-limit-size=1024",
                              "--set", "read-delay=yes", "--set", "read-delay-duration=200000"});
    options.ignoreInterrupt = true;
    options.interruptWhen = "Scanning page 1...\n";

    const ScanProcess::Result run = Run(options);

    // Proves that the signal was sent while the page was being read. Without it a run that simply
    // finished first would pass as well.
    ASSERT_TRUE(run.interruptSent) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, Listed({"page001.tif"}));
    // All 59 rows are there, so the ignored signal did not cut the page short either.
    EXPECT_EQ(ReadPage(OutFile("page001.tif")).length, 59u);
}

// The message is what follows "vellory-scan: " on the first line. The name does more than label
// the case: its beginning decides how the command line is built.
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

// The message names the option as typed, after the program's name, and nothing is done: the
// scanner is not even opened (test:99 would fail to open).
TEST_P(VelloryScanUsageTest, UsageErrorDoesNothing) {
    std::vector<std::string> arguments = GetParam().arguments;
    // A name that starts with "Scan" gets the full scan command around its arguments; the others
    // are run as they stand. Such a case must therefore keep its prefix when it is renamed.
    if (GetParam().name.rfind("Scan", 0) == 0) {
        arguments = Scan(arguments);
        // The device comes last and so replaces test:0. An empty -d before it is refused all the
        // same, so a later value does not cover up an earlier mistake.
        arguments.insert(arguments.end(), {"-y", "-d", "test:99"});
    }
    // Two yes answers are waiting, so a program that went on to ask questions would not be held
    // back by a lack of input.
    const ScanProcess::Result run = Run(arguments, "y\ny\n");

    EXPECT_EQ(run.exitStatus, 2) << run.err;
    // The search is limited to position 0, so the message has to be the very first line and not
    // merely appear somewhere.
    EXPECT_EQ(run.err.rfind("vellory-scan: " + GetParam().message + "\n", 0), 0) << run.err;
    EXPECT_NE(run.err.find("Try 'vellory-scan --help'"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FolderEntries(out_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, VelloryScanUsageTest, testing::ValuesIn([] {
        // In "-yx" the y is accepted and the x is reported as "-x"; in "-yo" the o comes last and
        // has nothing left to take as its value. "--ye" is enough to mean --yes, whereas "--list"
        // fits two options and is refused with both names.
        return std::vector<UsageCase>{
            {"MissingDirectory",
             {"-t", "page%d.tif", "-d", "test:0"},
             "-o/--output-directory DIR is required"},
            {"MissingTemplate",
             {"-o", "/tmp", "-d", "test:0"},
             "-t/--template TEMPLATE is required"},
            {"UnknownOption",
             {"--colour", "-o", "/tmp", "-t", "p%d.tif"},
             "unknown option \"--colour\""},
            {"UnknownShortOptionInACluster", {"-yx"}, "unknown option \"-x\""},
            {"AmbiguousOption",
             {"--list"},
             "option \"--list\" is ambiguous: --list-devices --list-options"},
            {"HelpWithAValue", {"--help=1"}, "option \"--help\" takes no value"},
            {"VersionWithAValue", {"--version=1"}, "option \"--version\" takes no value"},
            {"AbbreviatedWithAValue", {"--ye=1"}, "option \"--ye\" takes no value"},
            {"ValueMissingInACluster", {"-yo"}, "option \"-o\" needs a value"},
            {"ValueMissingAtTheEnd",
             {"-o", "/tmp", "--template"},
             "option \"--template\" needs a value"},
            {"EmptyDirectory",
             {"-o", "", "-t", "p%d.tif"},
             "option \"-o\" needs a folder, not an empty name"},
            {"ScanEmptyDevice",
             {"-d", ""},
             "option \"-d\" needs a device name such as test:0, not an empty name"},
            {"ScanEmptyDeviceLong",
             {"--device="},
             "option \"--device\" needs a device name such as test:0, not an empty name"},
            {"PagesNotANumber",
             {"-o", "/tmp", "-t", "p%d.tif", "-n", "two"},
             "option \"-n\" needs a whole number of at least 1, not \"two\""},
            {"SetWithoutValue",
             {"-o", "/tmp", "-t", "p%d.tif", "--set", "mode"},
             "option \"--set\" needs NAME=VALUE, not \"mode\""},
            {"ScanNegativeIndex",
             {"-b", "-2"},
             "option \"-b\" needs an index from 0 to 2147483647, not \"-2\""},
            {"ScanIndexOutOfRange",
             {"--beginning-index=99999999999"},
             "option \"--beginning-index\" needs an index from 0 to 2147483647, not "
             "\"99999999999\""},
            {"ScanTemplateWithAString",
             {"-t", "page%s.tif"},
             "option \"-t\": the template \"page%s.tif\" may hold one integer conversion such "
             "as %d or %03d, and %% for a percent sign"},
            {"ScanTemplateWithTwoConversions",
             {"-t", "page%d-%d.tif"},
             "option \"-t\": the template \"page%d-%d.tif\" may hold one integer conversion "
             "such as %d or %03d, and %% for a percent sign"},
            {"ScanTemplateClimbingOut",
             {"-t", "sub/../../x%d.tif"},
             "option \"-t\": the template \"sub/../../x%d.tif\" must name a file in DIR or in a "
             "folder below it, without \"..\", a leading \"/\" or a line break"},
            {"ScanTemplateWithALineBreak",
             {"-t", "p%d\n.tif"},
             "option \"-t\": the template \"p%d\n.tif\" must name a file in DIR or in a folder "
             "below it, without \"..\", a leading \"/\" or a line break"},
            {"ScanMissingOutputFolder",
             {"-o", "/nonexistent-vellory"},
             "the output directory \"/nonexistent-vellory\": No such file or directory (--yes "
             "creates no folder)"},
            {"ScanUnexpectedArgument", {"extra"}, "unexpected argument \"extra\""},
        };
    }()),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// Errors that need the device: it is opened, but nothing is asked or scanned.
TEST_F(VelloryScanTest, RefusedSettingIsAUsageErrorNamingTheAcceptedValues) {
    // A case pairs the settings with a part of the message that has to appear. The value 5000 lies
    // above the accepted 1..1200, and "1,2" gives two numbers where six are needed. There
    // enable-test-options comes first because the test options are inactive until it is set.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--set", "colour=Red"}, "no option \"colour\""},
        {{"--set", "mode=Purple"}, "Gray|Color"},
        {{"--set", "resolution=5000"}, "1..1200"},
        {{"--set", "mode=Color", "--set", "read-delay=maybe"}, "yes|no"},
        {{"--set", "enable-test-options=yes", "--set", "int-constraint-array=1,2"},
         "Option \"int-constraint-array\" takes 6 values, not 2 (\"1,2\")"},
    };
    for (const auto& [extra, message] : cases) {
        const ScanProcess::Result run = Run(Scan(extra), "y\ny\n");

        EXPECT_EQ(run.exitStatus, 2) << message << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // Answers are ready on standard input, so a missing prompt means that the settings were
        // checked before the first question.
        EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(FolderEntries(out_).empty());
    }
}

TEST_F(VelloryScanTest, OutputDirectoryMustBeAFolder) {
    std::ofstream(OutFile("file")) << "x";
    // With -y neither is mended: a missing folder is not created and a plain file is not replaced,
    // as the folder's content at the end shows.
    for (const std::string& folder : {OutFile("missing"), OutFile("file")}) {
        std::vector<std::string> arguments = Scan({"-y"});
        arguments[3] = folder;
        const ScanProcess::Result run = Run(arguments);

        EXPECT_EQ(run.exitStatus, 2) << folder;
        EXPECT_NE(run.err.find(folder), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"file"});
}

TEST_F(VelloryScanTest, ListsTheConfiguredScanners) {
    // The vector is spelled out because a single string in braces could start either overload of
    // Run, as it would also do for the first member of the options.
    const ScanProcess::Result run = Run(std::vector<std::string>{"--list-devices"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The line is searched for and not compared with the whole output, so further devices in the
    // list do no harm. A tab separates the device's name from its description.
    EXPECT_NE(run.out.find("test:0\tNoname frontend-tester"), std::string::npos) << run.out;
}

// The blocks of -A, by option name.
std::map<std::string, std::string> OptionBlocks(const std::string& listing) {
    // Reads the listing line by line: a line that starts without a blank is an option's name, and
    // the indented lines below it are its block. Empty lines only separate blocks and are dropped.
    std::map<std::string, std::string> blocks;
    std::istringstream in(listing);
    std::string line;
    std::string name;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (line[0] != ' ') {
            name = line;
            // Creates the entry even if no indented line follows, so an option without details is
            // still listed.
            blocks[name];
        } else {
            blocks[name] += line + "\n";
        }
    }
    return blocks;
}

TEST_F(VelloryScanTest, ListsTheDeviceOptionsAfterTheSettings) {
    const ScanProcess::Result run =
        Run({"-A", "-d", "test:0", "--set", "mode=Color", "--set", "resolution=300"});

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::map<std::string, std::string> blocks = OptionBlocks(run.out);
    EXPECT_EQ(blocks.at("mode"), "  title: Scan mode\n"
                                 "  group: Scan Mode\n"
                                 "  type: string\n"
                                 "  unit: none\n"
                                 "  accepts: Gray|Color\n"
                                 "  value: Color\n"
                                 "  state: active, settable\n");
    EXPECT_EQ(blocks.at("resolution"), "  title: Scan resolution\n"
                                       "  group: Scan Mode\n"
                                       "  type: fixed\n"
                                       "  unit: dpi\n"
                                       "  accepts: 1..1200 dpi (in steps of 1)\n"
                                       "  value: 300\n"
                                       "  state: active, settable\n");
    EXPECT_NE(blocks.at("depth").find("  accepts: 1|8|16\n  value: 8\n"), std::string::npos);
    EXPECT_NE(blocks.at("source").find("  accepts: Flatbed|Automatic Document Feeder\n"),
              std::string::npos);
    EXPECT_NE(blocks.at("three-pass-order").find("  value: none (inactive)\n  state: inactive"),
              std::string::npos)
        << blocks.at("three-pass-order");
    EXPECT_NE(blocks.at("br-x").find("  unit: mm\n"), std::string::npos);
    // Indented lines ahead of the first name would be gathered under the empty name, so its
    // absence shows that each block had a heading.
    EXPECT_EQ(blocks.count(""), 0u);

    // Every name listed is one --set takes: the current values set back change nothing.
    std::vector<std::string> arguments = {"-A", "-d", "test:0"};
    for (const auto& [name, block] : blocks) {
        const std::size_t value = block.find("  value: ");
        // An inactive or read-only option cannot be set, and a button has no value to give back,
        // so these are left out.
        if (block.find("state: active, settable") != std::string::npos &&
            block.find("type: button") == std::string::npos) {
            const std::size_t end = block.find('\n', value);
            // 9 is the length of "  value: ", so the text between there and the line's end is the
            // value alone: "  value: Color" gives "mode=Color".
            arguments.insert(arguments.end(),
                             {"--set", name + "=" + block.substr(value + 9, end - value - 9)});
        }
    }
    // Guards against a loop that found next to nothing: three arguments are fixed and each option
    // adds two, so more than 40 means at least 19 options are set back.
    ASSERT_GT(arguments.size(), 40u);
    const ScanProcess::Result again = Run(arguments);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    // The settings are given back in the map's alphabetical order, not the device's, and the
    // listing must still come out the same.
    EXPECT_EQ(OptionBlocks(again.out), blocks);
}

// The trace is for bug reports: a run without it writes nothing of it, and one with it writes
// every SANE call with its status and the batch's steps, beside the usual messages.
TEST_F(VelloryScanTest, DebugTraceOnlyWhenAskedForAndBesideTheUsualMessages) {
    // Gives the standard error of a one-page run. The first parameter is the value of
    // VELLORY_DEBUG and is always set, so a value in the tester's own environment cannot switch
    // the trace on.
    const auto run = [&](const char* debug, std::vector<std::string> extra) {
        fs::remove(OutFile("page001.tif")); // each run asks the same questions
        ScanProcess::Options options;
        extra.insert(extra.end(), {"-y", "-n", "1"});
        options.arguments = Scan(extra);
        options.environment = {std::string("VELLORY_DEBUG=") + debug};
        const ScanProcess::Result result = Run(std::move(options));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result.err;
    };
    // Drops the trace lines, which start with "vellory: ". The program's own messages start with
    // "vellory-scan: " and are kept, as the prefix differs at its eighth character.
    const auto withoutTrace = [](const std::string& err) {
        std::istringstream in(err);
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("vellory: ", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    const std::string plain = run("0", {});
    EXPECT_EQ(plain.find("vellory: "), std::string::npos) << plain;
    EXPECT_NE(plain.find("Images written: 1."), std::string::npos) << plain;

    // The trace can be asked for in two ways: by the variable alone, or by --debug while the
    // variable says 0.
    const struct {
        const char* debug;
        std::vector<std::string> extra;
    } traced[] = {{"1", {}}, {"0", {"--debug"}}};
    for (const auto& c : traced) {
        const std::string err = run(c.debug, c.extra);
        // These are parts of lines, not whole ones, because what stands between and after them,
        // such as byte counts, is not the subject here.
        for (const std::string& line : std::vector<std::string>{
                 "vellory: sane_init: Success", "vellory: sane_open(\"test:0\"): Success",
                 "vellory: sane_control_option(", "\"resolution\", set): Success",
                 "vellory: sane_start: Success, page 1 frame 1",
                 "vellory: sane_read: End of file reached after ",
                 std::string("vellory: batch: asked \"") +
                     BatchQuestion::Caption(Q::FirstFilename) + "\"",
                 "vellory: batch: index 1 -> 2", "vellory: sane_exit"}) {
            EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
        }
        // With the trace lines removed the rest must equal the plain run exactly: the trace keeps
        // to lines of its own and neither changes, drops nor reorders the usual messages.
        EXPECT_EQ(withoutTrace(err), plain);
    }
}

TEST_F(VelloryScanTest, HelpAndVersion) {
    const ScanProcess::Result help = Run(std::vector<std::string>{"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* part : {"--output-directory",
                             "--template",
                             "--beginning-index",
                             "--index-file",
                             "--device",
                             "--pages",
                             "--set NAME=VALUE",
                             "--yes",
                             "--overwrite",
                             "--print0",
                             "--batch-prompt",
                             "--debug",
                             "--list-options",
                             "--list-devices",
                             "--version",
                             "[y/N] ",
                             "Images written: N.",
                             "Next beginning index: N",
                             "Ctrl-C",
                             "SIGINT",
                             "130"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // The short option has to give the same text to the letter, so the parts checked above need
    // not be looked for again.
    EXPECT_EQ(Run(std::vector<std::string>{"-h"}).out, help.out);

    const ScanProcess::Result version = Run(std::vector<std::string>{"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // VELLORY_VERSION is a string literal set at build time and joined to its neighbours by the
    // compiler. The comparison is exact, so nothing else may be printed.
    EXPECT_EQ(version.out, "vellory-scan " VELLORY_VERSION "\n");
}

} // namespace
} // namespace vellory::test
