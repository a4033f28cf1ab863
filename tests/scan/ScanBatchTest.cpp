/*
 * Runs ScanBatch against a scripted host, a fake scanner library and a scripted writer, with real
 * files in a temporary folder, and checks what the user is asked and what is left afterwards. A
 * test fills the host's fields, queues images and answers, runs the batch, then compares the
 * prompts, the library calls, the host's events, the index field and the files. Images and answers
 * must be queued before Run, since the batch takes them as it goes. The parameterized tables share
 * one fixture, whose defaults make the first page p5.tif. Expected library calls are joined from
 * short lists, so that a call missing, added or out of order fails the comparison.
 */
#include "scan/ScanBatch.h"

#include "scan/ControlIds.h"
#include "scan/FileNameTemplate.h"
#include "scan/MessageBoxStyle.h"
#include "scan/PageWriter.h"
#include "tests/support/FakeScannerLibrary.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <tuple>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vellory {
namespace {

using test::FakeScannerLibrary;
using Strings = std::vector<std::string>;
using Q = BatchQuestion::Id;
using Questions = std::vector<Q>;

// Answers WriteTiffPage from a list (TiffWritten once it is empty). A page it reports as
// written, or as failed mid-way, leaves a file behind, as a real writer would.
class ScriptedWriter : public PageWriter {
public:
    // Taken from the front, one for each write. A test that needs only the first write to fail
    // lists one status, and later writes succeed.
    std::deque<WriteStatus> results;
    std::string failure; // why a page failed, as LastFailure says it
    Strings paths;

    std::string LastFailure() const override { return failure; }

    // The image handle is ignored and this writer knows no library, so the LockImage and Query
    // calls that the tables expect come from the batch itself.
    WriteStatus WriteTiffPage(const std::string& fullPath, const ImageInfo& info, ImageHandle,
                              const FileIdentity& expected) override {
        paths.push_back(fullPath);
        infos.push_back(info);
        checked.push_back(expected);
        const WriteStatus result = results.empty() ? TiffWritten : results.front();
        if (!results.empty()) {
            results.pop_front();
        }
        // A failed open leaves no file, and the difference shows in the tables: after
        // TiffOpenFailed the same index can be used again without a question, while after
        // TiffWriteFailed the file left behind brings up the overwrite question.
        if (result == TiffWritten || result == TiffWriteFailed) {
            std::ofstream(fullPath) << "page";
        }
        return result;
    }
    // Filled in step with paths: entry i of each list belongs to the same write.
    std::vector<ImageInfo> infos;
    std::vector<FileIdentity> checked; // what each write was told the name held
};

// The batch asks whether the source opened: names are tested only for a source that can deliver.
const Strings kStart = {"OpenSource()", "SetMultiTransfer(1)", "SourceState()"};
// An acquisition that brings no image. The batch then asks for the source's state, which is how it
// learns that the window is closed and the batch is over.
const Strings kAcquireNone = {"AcquireImage()", "SourceState()"};
// A cycle after an image first asks whether the scanner's window is still open.
const Strings kNextCycle = {"SourceState()"};
// What one received image costs in library calls, whether the page is saved, fails or has an
// unsupported depth. The image is unlocked before it is freed, and both come before the next
// cycle. The fake library numbers its images from 1, so the first page is ImageCalls(1).
Strings ImageCalls(int handle) {
    const std::string h = std::to_string(handle);
    return {"AcquireImage()",
            "SourceState()",
            "LockImage(" + h + ")",
            "QueryXResolution(" + h + ")",
            "QueryYResolution(" + h + ")",
            "QueryWidth(" + h + ")",
            "QueryHeight(" + h + ")",
            "QueryDepth(" + h + ")",
            "QueryRowBytes(" + h + ")",
            "UnlockImage(" + h + ")",
            "FreeImage(" + h + ")"};
}
// Keeps the order of the parts, as the result is compared element by element with the recorded
// calls.
Strings Join(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Four pixels of 8 bits make the 4 bytes of a row. The resolutions have fractions on purpose:
// 150.7 must reach the writer as 150, where rounding would give 151.
FakeScannerLibrary::Image Grey8() {
    return {150.7, 200.2, 4, 2, 8, 4};
}
// A depth of 3 bits is none of the accepted 1, 8, 16, 24 and 48, so the batch must turn the page
// down before the writer is called.
FakeScannerLibrary::Image Unsupported() {
    return {300, 300, 4, 2, 3, 4};
}

// The members are public because the arrange functions of the tables are free lambdas that get the
// fixture as an argument and plant files through dir_.
class ScanBatchTest : public testing::Test {
public:
    // With these fields the first name is p5.tif in the test's own folder. The ticked check box
    // makes the batch write the index back, so tests can read from the field where it ended.
    ScanBatchTest() {
        host_.SetField(IDC_OUTPUT_DIRECTORY, dir_.Path());
        host_.SetField(IDC_FILENAME_PRINTF, "p%d.tif");
        host_.SetField(IDC_BEGINNING_INDEX, "5");
        host_.SetCheck(IDC_UPDATE_INDEX, 1);
    }

    // Builds a new ScanBatch for each call. Whatever carries over from one run to the next, such
    // as the index and the count of images, therefore has to live in the host.
    ScanBatch::Outcome Run() {
        ScanBatch batch(host_, library_, writer_);
        return batch.Run();
    }
    // Forms the expected path apart from the batch's own template code. It holds only for the
    // default pattern p%d.tif; tests with another pattern build their paths themselves.
    std::string Path(int index) const { return dir_.File("p" + std::to_string(index) + ".tif"); }

    test::TempDir dir_;
    test::ScriptedHost host_;
    FakeScannerLibrary library_;
    ScriptedWriter writer_;
};

// A message as the user sees it: the wording that front ends show.
struct ShownPrompt {
    std::string caption;
    std::string text;
    unsigned style = 0;
};

// One row of the table of how a cycle moves the index: beginning at 5, what happens in the
// first cycle, the answers (the first confirms the first name), and what follows.
struct CycleCase {
    const char* name;
    // Runs after the fixture is set up and before the batch starts. It gets the fixture to place
    // files in the folder, the library to queue pages and the writer to set its results.
    std::function<void(ScanBatchTest&, FakeScannerLibrary&, ScriptedWriter&)> arrange;
    // One letter for each prompt, in the order they come. A row with too few letters fails on the
    // count of unanswered prompts.
    const char* answers;
    Questions prompts;
    // The complete list up to CloseSource, with only the row reads left out.
    Strings calls;
    // What the index field holds after a ticked run. The unticked run of the same row expects the
    // field to keep its 5.
    int endIndex;
    ScanBatch::Outcome outcome;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the bytes of the struct.
void PrintTo(const CycleCase& c, std::ostream* out) {
    *out << c.name;
}

class CycleTableTest : public ScanBatchTest,
                       public testing::WithParamInterface<std::tuple<CycleCase, bool>> {};

// Each row runs ticked and unticked with the same prompts, calls and outcome, because the check
// box decides only whether the index is written back. The Written row ends with 6 in the field
// when ticked and 5 when not, though the batch itself moved on to 6 both times. Whatever the
// outcome, no image may stay unfreed, the status must be idle again and the IDCANCEL button
// enabled.
TEST_P(CycleTableTest, MovesTheIndexAndCallsTheLibraryAsTheAnswersSay) {
    const auto& [c, ticked] = GetParam();
    host_.SetCheck(IDC_UPDATE_INDEX, ticked ? 1 : 0);
    c.arrange(*this, library_, writer_);
    host_.Answer(c.answers);

    EXPECT_EQ(Run(), c.outcome);
    EXPECT_EQ(host_.PromptIds(), c.prompts);
    EXPECT_EQ(library_.CallsWithoutRows(), c.calls);
    for (OwnerWindow owner : library_.Owners()) {
        EXPECT_EQ(owner, host_.Window());
    }
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), ticked ? std::to_string(c.endIndex) : "5");
    EXPECT_EQ(host_.UnansweredPrompts(), 0);
    EXPECT_EQ(library_.OutstandingImages(), 0);
    EXPECT_EQ(host_.Text(IDC_STATUS), "Status: idling...");
    EXPECT_TRUE(host_.Enabled(IDCANCEL));
}

const Questions kFirst = {Q::FirstFilename};

// Captures by value, since the table keeps the lambda long after the arguments are gone. The
// statuses are copied into the writer on each call, so the ticked and the unticked run of a row
// both start with the full list.
auto DeliverOne(FakeScannerLibrary::Image image, std::deque<WriteStatus> results = {}) {
    return [=](ScanBatchTest&, FakeScannerLibrary& library, ScriptedWriter& writer) {
        library.Deliver(image);
        writer.results = results;
    };
}
// The stream is a temporary and is closed at the end of the statement, so the file is complete on
// disk before the batch looks for it.
auto Existing() {
    return [](ScanBatchTest& t, FakeScannerLibrary&, ScriptedWriter&) {
        std::ofstream(t.dir_.File("p5.tif")) << "old";
    };
}
// A folder cannot be opened for writing even by root, so the case holds whoever runs the tests.
// Taking away permissions would not stop root.
auto Unwritable() {
    return [](ScanBatchTest& t, FakeScannerLibrary&, ScriptedWriter&) {
        std::filesystem::create_directory(t.dir_.File("p5.tif")); // a folder at the name
    };
}

using O = ScanBatch::Outcome;
// A page written at 5 moves the index to 6, and the next acquisition, which brings nothing, leaves
// it there. In CannotOpenYes the index also reaches 6, but without a page: the name is refused
// before any acquisition, so the calls go straight from kStart to the one empty acquisition. A No
// that stops the batch is followed by CloseSource alone, without another SourceState or
// AcquireImage.
INSTANTIATE_TEST_SUITE_P(
    Rows, CycleTableTest,
    testing::Combine(
        testing::Values(
            CycleCase{"Written", DeliverOne(Grey8()), "y", kFirst,
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}), 6,
                      O::ScannerClosed},
            CycleCase{"ExistsNo",
                      Existing(),
                      "yn",
                      {Q::FirstFilename, Q::OverwriteFile},
                      Join({kStart, {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt},
            CycleCase{"ExistsYes",
                      [](ScanBatchTest& t, FakeScannerLibrary& l, ScriptedWriter& w) {
                          // Both arrangements are needed: the file brings up the overwrite
                          // question, and the page shows that a Yes leads on to the write.
                          Existing()(t, l, w);
                          DeliverOne(Grey8())(t, l, w);
                      },
                      "yy",
                      {Q::FirstFilename, Q::OverwriteFile},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      6,
                      O::ScannerClosed},
            CycleCase{"CannotOpenYes",
                      Unwritable(),
                      "yy",
                      {Q::FirstFilename, Q::SkipUnwritableName},
                      Join({kStart, kAcquireNone, {"CloseSource()"}}),
                      6,
                      O::ScannerClosed},
            CycleCase{"CannotOpenNo",
                      Unwritable(),
                      "yn",
                      {Q::FirstFilename, Q::SkipUnwritableName},
                      Join({kStart, {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt},
            CycleCase{"WindowClosed", [](ScanBatchTest&, FakeScannerLibrary&, ScriptedWriter&) {},
                      "y", kFirst, Join({kStart, kAcquireNone, {"CloseSource()"}}), 5,
                      O::ScannerClosed},
            CycleCase{"HandleWithClosedWindowIsFreed",
                      [](ScanBatchTest&, FakeScannerLibrary& l, ScriptedWriter&) {
                          // The library hands over an image although its window is already closed.
                          // The batch must still free it, or it would leak, but it neither locks
                          // nor writes it, and the index stays at 5.
                          l.Deliver({Grey8(), false, true});
                      },
                      "y", kFirst, Join({kStart, kAcquireNone, {"FreeImage(1)", "CloseSource()"}}),
                      5, O::ScannerClosed},
            CycleCase{"UnsupportedNo",
                      DeliverOne(Unsupported()),
                      "yn",
                      {Q::FirstFilename, Q::UnsupportedFormat},
                      Join({kStart, ImageCalls(1), {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt},
            CycleCase{"UnsupportedYesYes",
                      DeliverOne(Unsupported()),
                      "yyy",
                      {Q::FirstFilename, Q::UnsupportedFormat, Q::IncrementIndexShowingPath},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      6,
                      O::ScannerClosed},
            CycleCase{"UnsupportedYesNo",
                      DeliverOne(Unsupported()),
                      "yyn",
                      {Q::FirstFilename, Q::UnsupportedFormat, Q::IncrementIndexShowingPath},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      5,
                      O::ScannerClosed},
            CycleCase{"OpenFailedNo",
                      DeliverOne(Grey8(), {TiffOpenFailed}),
                      "yn",
                      {Q::FirstFilename, Q::FileOpenFailed},
                      Join({kStart, ImageCalls(1), {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt},
            CycleCase{"OpenFailedYesYes",
                      DeliverOne(Grey8(), {TiffOpenFailed}),
                      "yyy",
                      {Q::FirstFilename, Q::FileOpenFailed, Q::IncrementIndex},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      6,
                      O::ScannerClosed},
            CycleCase{"OpenFailedYesNo",
                      DeliverOne(Grey8(), {TiffOpenFailed}),
                      "yyn",
                      {Q::FirstFilename, Q::FileOpenFailed, Q::IncrementIndex},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      5,
                      O::ScannerClosed},
            CycleCase{"WriteFailedNo",
                      DeliverOne(Grey8(), {TiffWriteFailed}),
                      "yn",
                      {Q::FirstFilename, Q::OutputFailure},
                      Join({kStart, ImageCalls(1), {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt},
            CycleCase{"WriteFailedYesYes",
                      DeliverOne(Grey8(), {TiffWriteFailed}),
                      "yyy",
                      {Q::FirstFilename, Q::OutputFailure, Q::IncrementIndexShowingPath},
                      Join({kStart, ImageCalls(1), kNextCycle, kAcquireNone, {"CloseSource()"}}),
                      6,
                      O::ScannerClosed},
            // The failed page stays on disk, so the same index next time asks before replacing it.
            CycleCase{"WriteFailedYesNoThenOverwriteDeclined",
                      DeliverOne(Grey8(), {TiffWriteFailed}),
                      "yynn",
                      {Q::FirstFilename, Q::OutputFailure, Q::IncrementIndexShowingPath,
                       Q::OverwriteFile},
                      Join({kStart, ImageCalls(1), kNextCycle, {"CloseSource()"}}),
                      5,
                      O::StoppedAtPrompt}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<CycleCase, bool>>& info) {
        // GoogleTest needs a unique name for each instance, made of letters, digits and
        // underscores. Combine yields every row twice, so the check box's state has to be part of
        // the name.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Ticked" : "_Unticked");
    });

// One run that is steered through each question that a cycle can ask about its page, with the
// wording written out in full, so that a change to any text shows here.
TEST_F(ScanBatchTest, PromptsCarryTheirExactCaptionTextAndStyle) {
    const std::string p5 = Path(5);
    const std::string p6 = Path(6);
    std::ofstream(p5) << "old";
    std::filesystem::create_directory(p6);
    library_.Deliver(Unsupported());
    library_.Deliver(Grey8());
    library_.Deliver(Grey8());
    // Two statuses serve three pages, because the unsupported first page does not reach the
    // writer. Both failures therefore fall on index 7: the open fails and the index is kept, then
    // the write fails for the next page under the same name.
    writer_.results = {TiffOpenFailed, TiffWriteFailed};
    // P2 yes; index 5: P3 yes, P5 yes, P6 yes; index 6: P4 yes; index 7: P7 yes, P8 no, then
    // P9 yes, P6 no, and P3 no for the failed page left at index 7.
    host_.Answer("yyyyyynynn");
    Run();

    const std::string incrementTo =
        "Increment image index?\nIf you answer No, the same index will be used for the next "
        "image received.\nIn other words, the next scan will be output to:\n";
    const std::vector<ShownPrompt> expected = {
        {"First Filename",
         "The filename used to write the first image returned will be:\n\n" + p5 +
             "\n\nSubsequent files will have the index value incremented.\nIs this correct?",
         0x24},
        {"Overwrite File?", "File \"" + p5 + "\" already exists.  Do you wish to overwrite?", 0x34},
        {"Image Scan Format Error",
         "Only 24bit and 48bit color or 16bit, 8bit, and 1bit grayscale images supported.\n"
         "Image will not be saved.\nProceed with next image?",
         0x24},
        {"Increment Index?", incrementTo + p5, 0x24},
        {"Increment Index?",
         "Cannot open \"" + p6 +
             "\" for writing.\n\nIncrement the index and continue?\n\nIf you answer no, "
             "scanning will be aborted.",
         0x24},
        {"File specification error.",
         "Something was wrong with the directory, file printf string, or beginning index "
         "specified such that the file\n\n" +
             Path(7) +
             "\n\ncould not be written.\nImage will not be saved.\n\nDo you want to continue "
             "with the next image?",
         0x24},
        {"Increment Index?",
         "Increment image index?\nIf you answer No, the same index will be used for the next "
         "image received.",
         0x24},
        {"Output Failure",
         "Output of TIFF file\"" + Path(7) +
             "\" failed.  Disk full?\n\nDo you want to continue with the next image?",
         0x24},
        {"Increment Index?", incrementTo + Path(7), 0x24},
        {"Overwrite File?", "File \"" + Path(7) + "\" already exists.  Do you wish to overwrite?",
         0x34},
    };
    // Stops the test on a wrong count, as the loop below indexes both lists and would otherwise
    // run past the end of the shorter one.
    ASSERT_EQ(host_.Prompts().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host_.Prompts()[i].caption, expected[i].caption) << i;
        EXPECT_EQ(host_.Prompts()[i].text, expected[i].text) << i;
        EXPECT_EQ(host_.Prompts()[i].style, expected[i].style) << i;
    }
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "7");
}

// Input that is refused outright, before the first name is even shown. 2147483648 is one more than
// the largest int, and -1 is refused as well, although both are integers. Text that merely has no
// clean number is treated differently: other tests show that "abc" starts at 0 and "5x" at 5.
TEST_F(ScanBatchTest, RefusalsDoNothingElse) {
    const struct {
        const char* index;
        const char* pattern;
        const char* caption;
        const char* text;
    } cases[] = {
        {"-1", "p%d.tif", "Invalid Beginning Index",
         "Index specified must be an integer.\nImages will not be saved."},
        {"2147483648", "p%d.tif", "Invalid Beginning Index",
         "Index specified must be an integer.\nImages will not be saved."},
        {"1", "p%s.tif", "Invalid Filename printf String",
         "The filename printf string may hold one integer conversion such as %d or %03d, and "
         "%% for a percent sign.\nImages will not be saved."},
        {"1", "p%d-%d.tif", "Invalid Filename printf String",
         "The filename printf string may hold one integer conversion such as %d or %03d, and "
         "%% for a percent sign.\nImages will not be saved."},
    };
    for (const auto& c : cases) {
        // Each case gets its own host and library, so that the prompts, events and calls compared
        // below belong to that case alone.
        test::ScriptedHost host;
        FakeScannerLibrary library;
        host.SetField(IDC_OUTPUT_DIRECTORY, dir_.Path());
        host.SetField(IDC_FILENAME_PRINTF, c.pattern);
        host.SetField(IDC_BEGINNING_INDEX, c.index);
        host.SetCheck(IDC_UPDATE_INDEX, 1);
        ScanBatch batch(host, library, writer_);
        EXPECT_EQ(batch.Run(), ScanBatch::Outcome::Refused);
        ASSERT_EQ(host.Prompts().size(), 1u) << c.index << c.pattern;
        EXPECT_EQ(host.Prompts()[0].caption, c.caption);
        EXPECT_EQ(host.Prompts()[0].text, c.text);
        EXPECT_EQ(host.Prompts()[0].style, 0x30u);
        EXPECT_TRUE(library.Calls().empty());
        // The warning is the only event: no status was set, no button was disabled and the index
        // field was not rewritten.
        EXPECT_EQ(host.Events(), Strings{"prompt " + std::string(c.caption)});
    }
}

// The index text "abc" is read as 0, so the name shown for confirmation is p0.tif. On No the
// single event is the prompt itself. A write to the index field would show up as a further event,
// so the user's "abc" is still there to be corrected.
TEST_F(ScanBatchTest, DecliningTheFirstNameLeavesEverythingAsItWas) {
    host_.SetField(IDC_BEGINNING_INDEX, "abc");
    library_.Deliver(Grey8());
    host_.Answer("n");
    EXPECT_EQ(Run(), ScanBatch::Outcome::NotConfirmed);
    EXPECT_NE(host_.Prompts()[0].text.find(dir_.File("p0.tif")), std::string::npos);
    EXPECT_TRUE(library_.Calls().empty());
    EXPECT_EQ(host_.Events(),
              Strings{"prompt " + std::string(BatchQuestion::Caption(Q::FirstFilename))});
}

// The second batch starts from the index that the first one wrote back: "  7", with its leading
// spaces, gives pages 7 to 9 and leaves 10, then pages 10 to 12 leave 13. The count and the file
// list also go on across both batches rather than starting again.
TEST_F(ScanBatchTest, WrittenPagesAreCountedAndListedAcrossBatches) {
    host_.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
    host_.SetField(IDC_BEGINNING_INDEX, "  7");
    for (int batch = 0; batch < 2; ++batch) {
        for (int page = 0; page < 3; ++page) {
            library_.Deliver(Grey8());
        }
        // One answer is enough for each batch, as none of the names exists yet and only the first
        // one has to be confirmed.
        host_.Answer("y");
        EXPECT_EQ(Run(), ScanBatch::Outcome::ScannerClosed);
    }
    EXPECT_EQ(host_.ImagesWritten(), 6);
    EXPECT_EQ(host_.Text(IDC_IMAGES_WRITTEN), "Images written: 6.");
    EXPECT_EQ(host_.FileList(), (Strings{"page007.tif", "page008.tif", "page009.tif", "page010.tif",
                                         "page011.tif", "page012.tif"}));
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "13");
    // Resolutions reach the writer truncated toward zero.
    EXPECT_EQ(writer_.infos[0].xResolution, 150);
    EXPECT_EQ(writer_.infos[0].yResolution, 200);
}

// The button with id 2 is disabled while a cycle runs and enabled between cycles. The count and
// the list change only after the write, before the status goes back to idle. The second cycle
// finds no page, so it goes from scanning straight to idle. The index, control 1003, is written
// once at the end of the batch, not after each page, and before the button is enabled for the last
// time.
TEST_F(ScanBatchTest, StatusAndExitButtonFollowEachCycle) {
    library_.Deliver(Grey8());
    host_.Answer("y");
    Run();
    const std::string writing = "text 1004 Status: writing \"" + Path(5) + "\"...";
    EXPECT_EQ(host_.Events(),
              (Strings{"prompt " + std::string(BatchQuestion::Caption(Q::FirstFilename)),
                       "text 1004 Status: scanning...", "enable 2 0", writing,
                       "text 1005 Images written: 1.", "list p5.tif", "text 1004 Status: idling...",
                       "enable 2 1", "text 1004 Status: scanning...", "enable 2 0",
                       "text 1004 Status: idling...", "text 1003 6", "enable 2 1"}));
}

// A check box can report 2 as well as 0 and 1, so a comparison with 1 would miss it. The field
// starts as "5x", read as 5, and turning into "6" proves that it was written back.
TEST_F(ScanBatchTest, AnyNonZeroCheckStateCountsAsTicked) {
    host_.SetCheck(IDC_UPDATE_INDEX, 2);
    host_.SetField(IDC_BEGINNING_INDEX, "5x");
    library_.Deliver(Grey8());
    host_.Answer("y");
    Run();
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "6");
    EXPECT_EQ(writer_.paths, Strings{Path(5)});
}

// The names for 5 and 6 are free and get written; 7 exists and is declined. The name is tested
// before the scanner is asked, so the third page is not acquired, and the field shows 7, the index
// still to be settled.
TEST_F(ScanBatchTest, ThreePagesFromFiveThenDeclinedOverwriteEndsAtTheDeclinedIndex) {
    std::ofstream(Path(7)) << "keep";
    library_.Deliver(Grey8());
    library_.Deliver(Grey8());
    library_.Deliver(Grey8());
    host_.Answer("yn");
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "7");
    EXPECT_EQ(test::FileText(Path(7)), "keep");
    EXPECT_EQ(writer_.paths, (Strings{Path(5), Path(6)}));
}

// The first page meets no file and needs only the confirmation. It creates same.tif itself, so
// each later cycle finds the name taken: two Yes answers allow two more pages, and the No ends the
// batch after three writes to one path.
TEST_F(ScanBatchTest, TemplateWithoutConversionAsksBeforeEveryLaterPage) {
    host_.SetField(IDC_FILENAME_PRINTF, "same.tif");
    for (int page = 0; page < 3; ++page) {
        library_.Deliver(Grey8());
    }
    host_.Answer("yyyn");
    Run();
    // The fourth name is asked about before the scanner is, and declined.
    EXPECT_EQ(host_.PromptIds(),
              (Questions{Q::FirstFilename, Q::OverwriteFile, Q::OverwriteFile, Q::OverwriteFile}));
    EXPECT_EQ(writer_.paths, Strings(3, dir_.File("same.tif")));
}

// Every index names the folder itself: no later index can be written either, so the question
// comes once and the batch ends there whatever the answer, with the index where it was.
TEST_F(ScanBatchTest, EmptyTemplateNamesTheFolderAndEndsAfterOneQuestion) {
    host_.SetField(IDC_FILENAME_PRINTF, "");
    library_.Deliver(Grey8());
    // The second Yes would normally move on to index 6. Here it must have no such effect, because
    // the name at 6 would be the same folder again.
    host_.Answer("yy");
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::SkipUnwritableName}));
    // Searching backwards from position 0 can match only at the start of the text, so this tests
    // for a prefix.
    EXPECT_EQ(host_.Prompts()[1].text.rfind("Cannot open \"" + dir_.File("") + "\" for", 0), 0u);
    EXPECT_TRUE(host_.Prompts()[1].noLaterIndex);
    EXPECT_EQ(library_.CallsWithoutRows(), Join({kStart, {"CloseSource()"}}));
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "5");
}

// The batch puts its separator after the folder without looking for one already there, so the path
// holds two in a row. The same doubled form must reach the prompt and the writer, while the file
// list shows the bare name.
TEST_F(ScanBatchTest, FolderEndingInSlashIsUsedAsFormed) {
    host_.SetField(IDC_OUTPUT_DIRECTORY, dir_.File(""));
    library_.Deliver(Grey8());
    host_.Answer("y");
    Run();
    const std::string doubled = dir_.File("") + kPathSeparator + "p5.tif";
    EXPECT_NE(host_.Prompts()[0].text.find(doubled), std::string::npos);
    EXPECT_EQ(writer_.paths, Strings{doubled});
    EXPECT_EQ(host_.FileList(), Strings{"p5.tif"});
}

// Yes to the overwrite question only permits the replacement and must not delete or truncate
// anything by itself. When the page then proves to be unsupported, the writer is not called and
// the old file keeps its content.
TEST_F(ScanBatchTest, UnsupportedImageLeavesTheAcceptedExistingFileAlone) {
    std::ofstream(Path(5)) << "old page";
    library_.Deliver(Unsupported());
    host_.Answer("yyn"); // confirm, overwrite, then stop at the format error
    Run();
    EXPECT_EQ(test::FileText(Path(5)), "old page");
    EXPECT_TRUE(writer_.paths.empty());
}

// Case 3: the batch that runs out of indexes says so, with the style of the other warnings; nothing
// else changes.
const ShownPrompt kIndexExhausted{
    "Index Limit Reached",
    "The index has reached its largest value, 2147483647.\nScanning will be aborted.", 0x30};

void ExpectPrompt(const BatchQuestion& shown, const ShownPrompt& expected) {
    EXPECT_EQ(shown.caption, expected.caption);
    EXPECT_EQ(shown.text, expected.text);
    EXPECT_EQ(shown.style, expected.style);
}

// The page at the largest index is still written. Adding one would overflow a signed int, which is
// undefined in C++, so the batch stops with the field at the largest value. The second page is
// left in the scanner and the source is still closed.
TEST_F(ScanBatchTest, IndexNeverWrapsPastTheLargestInt) {
    host_.SetField(IDC_BEGINNING_INDEX, std::to_string(INT_MAX));
    library_.Deliver(Grey8());
    library_.Deliver(Grey8());
    host_.Answer("y");
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    EXPECT_EQ(writer_.paths, Strings{Path(INT_MAX)});
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), std::to_string(INT_MAX));
    EXPECT_EQ(library_.OutstandingImages(), 0);
    EXPECT_EQ(library_.CallsWithoutRows().back(), "CloseSource()");
    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::IndexLimitReached}));
    ExpectPrompt(host_.Prompts()[1], kIndexExhausted);
}

// Ten sheets wait, but only 2147483646 and 2147483647 are left as indexes, so two are written. The
// warning then explains why the feeder stopped with sheets remaining.
TEST_F(ScanBatchTest, FeederFromBelowTheLargestIndexWritesTwoPagesAndSaysWhyItStops) {
    host_.SetField(IDC_BEGINNING_INDEX, std::to_string(INT_MAX - 1));
    for (int sheet = 0; sheet < 10; ++sheet) {
        library_.Deliver(Grey8());
    }
    host_.Answer("y");
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    EXPECT_EQ(host_.FileList(), (Strings{"p2147483646.tif", "p2147483647.tif"}));
    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::IndexLimitReached}));
    ExpectPrompt(host_.Prompts()[1], kIndexExhausted);
    EXPECT_EQ(host_.Text(IDC_STATUS), "Status: idling...");
    EXPECT_TRUE(host_.Enabled(IDCANCEL));
}

// The limit can also be met without a page. The name is blocked by a folder, and Yes asks for an
// index that does not exist, so the warning follows and the batch ends before any acquisition.
TEST_F(ScanBatchTest, SkippingTheLargestIndexSaysTheIndexIsExhausted) {
    host_.SetField(IDC_BEGINNING_INDEX, std::to_string(INT_MAX));
    std::filesystem::create_directory(Path(INT_MAX));
    library_.Deliver(Grey8());
    host_.Answer("yy"); // confirm; Yes to P4 at the largest index
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    ASSERT_EQ(host_.PromptIds(),
              (Questions{Q::FirstFilename, Q::SkipUnwritableName, Q::IndexLimitReached}));
    ExpectPrompt(host_.Prompts()[2], kIndexExhausted);
    EXPECT_EQ(library_.CallsWithoutRows(), Join({kStart, {"CloseSource()"}}));
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), std::to_string(INT_MAX));
}

// Here the increment comes from the user's answer after an unsaved page, a different path to the
// same limit. The rejected image must have been freed by the time the batch stops.
TEST_F(ScanBatchTest, IncrementAnsweredYesAtTheLargestIndexSaysTheIndexIsExhausted) {
    host_.SetField(IDC_BEGINNING_INDEX, std::to_string(INT_MAX));
    library_.Deliver(Unsupported());
    host_.Answer("yyy"); // confirm; proceed after P5; Yes to P6
    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);
    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::UnsupportedFormat,
                                            Q::IncrementIndexShowingPath, Q::IndexLimitReached}));
    EXPECT_EQ(library_.OutstandingImages(), 0);
}

// A folder that is not there is offered for creation after the first name is confirmed and
// before the source opens: every missing level is made on Yes, and No ends the batch with
// nothing done. A template whose folder follows the index asks again for each new folder.
struct FolderCase {
    const char* name;
    const char* below; // the output folder, below the test's folder, '/' for the separator
    const char* pattern;
    const char* answers;
    Questions prompts;
    ScanBatch::Outcome outcome;
    Strings written; // below the output folder
    // Counted without the row reads. A saved page followed by an empty acquisition makes 18: 3
    // calls to start, 11 for the image, 1 for the next cycle, 2 for the acquisition that brings
    // nothing and 1 to close. Stopping at the second folder question saves those 2 and gives 16.
    int calls;       // library calls
};

class MissingFolderTest : public ScanBatchTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(MissingFolderTest, IsOfferedForCreationBeforeAnyNameIsTried) {
    const FolderCase& c = GetParam();
    // Lets one table serve every platform: its paths are written with '/' and turned into the
    // platform's separator before use, and the written paths are turned back below before they are
    // compared.
    const auto native = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', kPathSeparator);
        return path;
    };
    const std::string folder = dir_.File(native(c.below));
    const std::string pattern = native(c.pattern);
    host_.SetField(IDC_OUTPUT_DIRECTORY, folder);
    host_.SetField(IDC_FILENAME_PRINTF, pattern);
    library_.Deliver(Grey8());
    host_.Answer(c.answers);

    EXPECT_EQ(Run(), c.outcome);

    ASSERT_EQ(host_.PromptIds(), c.prompts);
    const BatchQuestion& create = host_.Prompts()[1];
    // The question names the full folder of the first file, not the first level that is missing.
    // For "new/sub" it is new/sub, and for the pattern "%d/p.tif" in "new" it is new/5, as the
    // pattern itself adds a folder.
    const std::string first =
        SplitPath(folder + kPathSeparator + FileNameTemplate(pattern).Format(5)).folder;
    EXPECT_EQ(create.caption, "Create Folder?");
    EXPECT_EQ(create.text,
              "The folder \"" + first + "\" does not exist.  Do you wish to create it?");
    EXPECT_EQ(create.style, 0x24u);
    EXPECT_EQ(static_cast<int>(library_.CallsWithoutRows().size()), c.calls);
    Strings written;
    for (const std::string& path : writer_.paths) {
        // Cuts off the output folder and the one separator after it, which leaves the name as the
        // pattern formed it, such as 5/p.tif.
        written.push_back(path.substr(folder.size() + 1));
        std::replace(written.back().begin(), written.back().end(), kPathSeparator, '/');
    }
    EXPECT_EQ(written, c.written);
    // The folder exists afterwards exactly when a page was written, so a No must not leave even a
    // part of it made. The scripted writer does not create folders, so a written page also shows
    // that the batch made every level first.
    EXPECT_EQ(std::filesystem::is_directory(folder), !c.written.empty());
}

// The same No gives different outcomes. At the first folder nothing has begun, so the batch counts
// as not confirmed and makes no library call. At the folder for index 6 a page has been written
// and the source is open, so it is a stop at a prompt and the source is closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingFolderTest,
    testing::Values(
        FolderCase{"YesCreatesEveryLevel", "new/sub", "p%d.tif", "yy",
                   Questions{Q::FirstFilename, Q::CreateFolder}, O::ScannerClosed,
                   Strings{"p5.tif"}, 18},
        FolderCase{"NoEndsBeforeTheSourceOpens", "new/sub", "p%d.tif", "yn",
                   Questions{Q::FirstFilename, Q::CreateFolder}, O::NotConfirmed, Strings{}, 0},
        // The next index's folder is asked about before the scanner is asked for its page.
        FolderCase{"EachNewFolderOfTheIndex", "new", "%d/p.tif", "yyn",
                   Questions{Q::FirstFilename, Q::CreateFolder, Q::CreateFolder},
                   O::StoppedAtPrompt, Strings{"5/p.tif"}, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that is not written says why: the system's reason on the status line while the
// question is up and beside the question itself, and the front end is told the page was not
// saved before the question comes, so that a scanner window can say so.
struct ReasonCase {
    const char* name;
    FakeScannerLibrary::Image image;
    WriteStatus result;
    const char* failure; // the writer's reason
    Q question;
    const char* status;   // what follows "Status: cannot write "NAME"", or null for none
    // Equals the writer's reason where there is one. When the writer gives none, or was not
    // called, the batch supplies words of its own, so the front end is not handed an empty
    // message.
    const char* notSaved; // what the front end is told
};

class PageNotSavedTest : public ScanBatchTest, public testing::WithParamInterface<ReasonCase> {};

// The order matters as much as the words: the status line first, then the front end, then the
// question, which blocks until it is answered. A reason sent after the question would come too
// late to be seen beside it. Once the question is answered, the status returns to idle and the
// index stays at 5.
TEST_P(PageNotSavedTest, SaysWhyBesideTheQuestion) {
    const ReasonCase& c = GetParam();
    library_.Deliver(c.image);
    // Not used up in the row with the unsupported depth, where the batch rejects the page before
    // it calls the writer.
    writer_.results = {c.result};
    writer_.failure = c.failure;
    host_.Answer("yn");

    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);

    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, c.question}));
    EXPECT_EQ(host_.Prompts()[1].reason, c.status == nullptr ? "" : c.failure);
    EXPECT_EQ(host_.NotSaved(), Strings{c.notSaved});
    // The events just before the question: the status line, then the front end told.
    const Strings& events = host_.Events();
    const auto question = std::find(events.begin(), events.end(),
                                    "prompt " + std::string(BatchQuestion::Caption(c.question)));
    ASSERT_NE(question, events.end());
    // Makes sure that two events precede the question, because the checks below step back from it
    // by one and by two.
    ASSERT_GE(question - events.begin(), 2);
    EXPECT_EQ(*(question - 1), "not saved " + std::string(c.notSaved));
    if (c.status != nullptr) {
        EXPECT_EQ(*(question - 2),
                  "text 1004 Status: cannot write \"p5.tif\"" + std::string(c.status));
    }
    EXPECT_EQ(host_.Text(IDC_STATUS), "Status: idling...");
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "5");
}

// With an empty reason the status ends after the file name, without a colon. An unsupported depth
// is no failure to write, so that row expects no such status and an empty reason beside the
// question, yet the front end is still told about the depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageNotSavedTest,
    testing::Values(ReasonCase{"DiskFull", Grey8(), TiffWriteFailed, "No space left on device",
                               Q::OutputFailure, ": No space left on device",
                               "No space left on device"},
                    ReasonCase{"FileTooLarge", Grey8(), TiffWriteFailed, "File too large",
                               Q::OutputFailure, ": File too large", "File too large"},
                    ReasonCase{"OpenRefused", Grey8(), TiffOpenFailed, "Permission denied",
                               Q::FileOpenFailed, ": Permission denied", "Permission denied"},
                    ReasonCase{"NoReasonGiven", Grey8(), TiffWriteFailed, "", Q::OutputFailure, "",
                               "the file could not be written"},
                    ReasonCase{"UnsupportedDepth", Unsupported(), TiffWritten, "",
                               Q::UnsupportedFormat, nullptr,
                               "its depth of 3 bits per pixel is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason is the system's own text, so it is not spelled out here; the test requires the
// question and the status line to carry the same one. The status comes directly after the first
// confirmation, with no scanning status in between, as the name is tried before any page is
// fetched.
TEST_F(ScanBatchTest, NameThatCannotBeWrittenShowsTheSystemsReasonWhileAsked) {
    std::filesystem::create_directory(Path(5)); // a folder at the name
    library_.Deliver(Grey8());
    host_.Answer("yn");

    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);

    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::SkipUnwritableName}));
    const BatchQuestion& skip = host_.Prompts()[1];
    EXPECT_FALSE(skip.reason.empty());
    EXPECT_FALSE(skip.noLaterIndex); // the next index names another file
    const Strings& events = host_.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1], "text 1004 Status: cannot write \"p5.tif\": " + skip.reason);
    EXPECT_EQ(events[2], "prompt Increment Index?");
    EXPECT_TRUE(host_.NotSaved().empty()); // no page was scanned for it
}

// Where no later index can be written either, the question comes once and the batch ends there
// whatever the answer, the index unmoved: the user is not walked through names that all fail.
struct NoLaterIndexCase {
    const char* name;
    std::string pattern;
    // Whether the test puts a folder at the first name to block it. The overlong name needs none,
    // since it cannot be created in the first place.
    bool folderAtFirstName;
};

class NoLaterIndexTest : public ScanBatchTest,
                         public testing::WithParamInterface<std::tuple<NoLaterIndexCase, bool>> {};

// Both answers must lead to the same end. A Yes would otherwise go on to index 6, where "same.tif"
// is again the blocked name and a name of more than 300 characters is again too long, and so on
// for each index after it. The page that was delivered is not fetched.
TEST_P(NoLaterIndexTest, EndsAfterOneQuestionWhateverTheAnswer) {
    const auto& [c, yes] = GetParam();
    host_.SetField(IDC_FILENAME_PRINTF, c.pattern);
    if (c.folderAtFirstName) {
        std::filesystem::create_directory(dir_.File(FileNameTemplate(c.pattern).Format(5)));
    }
    library_.Deliver(Grey8());
    host_.Answer(yes ? "yy" : "yn");

    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);

    ASSERT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::SkipUnwritableName}));
    EXPECT_TRUE(host_.Prompts()[1].noLaterIndex);
    EXPECT_FALSE(host_.Prompts()[1].reason.empty());
    EXPECT_EQ(library_.CallsWithoutRows(), Join({kStart, {"CloseSource()"}}));
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "5");
    EXPECT_EQ(host_.Text(IDC_STATUS), "Status: idling...");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoLaterIndexTest,
    testing::Combine(testing::Values(NoLaterIndexCase{"NoConversion", "same.tif", true},
                                     NoLaterIndexCase{"NameTooLong",
                                                      std::string(300, 'n') + "%d.tif", false}),
                     testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Yes" : "_No");
    });

// A source that did not open (no scanner, a password refused or cancelled) delivers nothing: no
// name is asked about, not even an existing first file, and the acquisition ends the batch.
TEST_F(ScanBatchTest, SourceThatDidNotOpenIsAskedNoFileQuestion) {
    std::ofstream(Path(5)) << "old";
    library_.SetOpening(FakeScannerLibrary::Opening::Fails);
    library_.Deliver(Grey8());
    host_.Answer("y");

    EXPECT_EQ(Run(), ScanBatch::Outcome::ScannerClosed);

    EXPECT_EQ(host_.PromptIds(), kFirst);
    EXPECT_EQ(library_.CallsWithoutRows(), Join({kStart, kAcquireNone, {"CloseSource()"}}));
    EXPECT_EQ(test::FileText(Path(5)), "old");
    EXPECT_EQ(host_.Text(IDC_BEGINNING_INDEX), "5");
}

// A library that opens the source at the acquisition after all: the name is tested with the page
// in hand, and a page the user does not let replace the file is released, told as not saved.
TEST_F(ScanBatchTest, SourceOpenedOnlyAtTheAcquisitionHasItsNameTestedThen) {
    // Everything but the folder is new in each pass, and the file is written afresh as "old".
    // Without that, the second pass would depend on what the first one left.
    for (const bool overwrite : {false, true}) {
        test::ScriptedHost host;
        host.SetField(IDC_OUTPUT_DIRECTORY, dir_.Path());
        host.SetField(IDC_FILENAME_PRINTF, "p%d.tif");
        host.SetField(IDC_BEGINNING_INDEX, "5");
        std::ofstream(Path(5)) << "old";
        FakeScannerLibrary library;
        library.SetOpening(FakeScannerLibrary::Opening::OpensAtAcquisition);
        library.Deliver(Grey8());
        ScriptedWriter writer;
        host.Answer(overwrite ? "yy" : "yn");

        ScanBatch(host, library, writer).Run();

        EXPECT_EQ(host.PromptIds(), (Questions{Q::FirstFilename, Q::OverwriteFile}));
        // The page was already acquired when the question came up, so the batch owns it and must
        // free it after a No as well as after a Yes.
        EXPECT_EQ(library.OutstandingImages(), 0);
        if (overwrite) {
            EXPECT_EQ(host.FileList(), Strings{"p5.tif"});
            EXPECT_TRUE(host.NotSaved().empty());
        } else {
            EXPECT_EQ(test::FileText(Path(5)), "old");
            EXPECT_TRUE(writer.paths.empty());
            EXPECT_EQ(host.NotSaved(), Strings{"no name was settled for it"});
        }
    }
}

// Symbolic links need a privilege on Windows that ordinary users lack.
#ifndef _WIN32
// Case 4 in the batch: a dangling link at the name is no name that cannot be written. The writer
// writes through it and creates the file it names.
TEST_F(ScanBatchTest, DanglingLinkIsWrittenThroughWithoutAsking) {
    ASSERT_EQ(::mkdir(dir_.File("archive").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("archive/p5.tif", Path(5).c_str()), 0);
    library_.Deliver(Grey8());
    host_.Answer("y");

    EXPECT_EQ(Run(), ScanBatch::Outcome::ScannerClosed);

    EXPECT_EQ(host_.PromptIds(), kFirst);
    EXPECT_EQ(writer_.paths, Strings{Path(5)});
    EXPECT_EQ(test::FileText(dir_.File("archive/p5.tif")), "page");
}

// The folder that is missing belongs to the link's target, while the folder of p5.tif itself
// exists. So the batch does not offer to create a folder but treats the name as one that cannot be
// written, and on No it stops without calling the writer.
TEST_F(ScanBatchTest, LinkIntoAMissingFolderIsOfferedForSkipping) {
    ASSERT_EQ(::symlink("missing/p5.tif", Path(5).c_str()), 0);
    library_.Deliver(Grey8());
    host_.Answer("yn");

    EXPECT_EQ(Run(), ScanBatch::Outcome::StoppedAtPrompt);

    EXPECT_EQ(host_.PromptIds(), (Questions{Q::FirstFilename, Q::SkipUnwritableName}));
    EXPECT_TRUE(writer_.paths.empty());
}
#endif

} // namespace
} // namespace vellory
