/*
 * Runs batches against a scripted host and scanner library to check that a batch in progress shuts
 * out a second Run and that the running state clears however the batch ends. Images and answers
 * are queued before Run, and the onAcquire hook acts in the middle of a batch, either calling Run
 * again or throwing.
 */
#include "desktop/DialogBatch.h"

#include "scan/ControlIds.h"
#include "tests/support/ProbingLibrary.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>

namespace vellory::test {
namespace {

class CountingLibrary : public ProbingLibrary {
public:
    long Count(const std::string& call) const {
        return std::count(Calls().begin(), Calls().end(), call);
    }
};

class DialogBatchTest : public ::testing::Test {
protected:
    DialogBatchTest() {
        host_.SetField(IDC_OUTPUT_DIRECTORY, folder_.Path());
        host_.SetField(IDC_FILENAME_PRINTF, "page%d.tif");
        host_.SetField(IDC_BEGINNING_INDEX, "1");
    }

    TempDir folder_;
    ScriptedHost host_;
    CountingLibrary library_;
    // Declared after library_, which it is built from, so the library is constructed first and
    // destroyed last.
    DialogBatch batch_{library_};
};

TEST_F(DialogBatchTest, ScanDuringARunStartsNothingAndScanAfterItRunsAgain) {
    std::vector<bool> running;
    library_.onAcquire = [&] {
        running.push_back(batch_.Running());
        batch_.Run(host_);
    };
    library_.Deliver(FakeScannerLibrary::Image{});
    host_.Answer("y");

    EXPECT_FALSE(batch_.Running());
    batch_.Run(host_);

    EXPECT_EQ(running, (std::vector<bool>{true, true})); // one image, then the closed window
    EXPECT_FALSE(batch_.Running());
    EXPECT_EQ(host_.PromptIds(), std::vector<BatchQuestion::Id>{BatchQuestion::Id::FirstFilename});
    EXPECT_EQ(library_.Count("OpenSource()"), 1);
    EXPECT_EQ(library_.Count("CloseSource()"), 1);
    EXPECT_EQ(host_.ImagesWritten(), 1);

    // The hook would call Run from inside this batch too. Without it, the prompt count going from
    // 1 to 2 comes from this call alone.
    library_.onAcquire = nullptr;
    batch_.Run(host_);
    EXPECT_EQ(host_.PromptIds().size(), 2u);
}

// A batch that throws (memory for a large page that cannot be had) still lets the next Scan
// start one.
TEST_F(DialogBatchTest, ABatchThatThrowsLeavesScanWorking) {
    // Limits the throw to the first acquire, so the second batch gets through with the same hook
    // in place.
    bool thrown = false;
    library_.onAcquire = [&] {
        if (!thrown) {
            thrown = true;
            throw std::bad_alloc();
        }
    };
    host_.Answer("y");
    EXPECT_THROW(batch_.Run(host_), std::bad_alloc);
    EXPECT_FALSE(batch_.Running());

    library_.Deliver(FakeScannerLibrary::Image{});
    host_.Answer("y");
    batch_.Run(host_);
    EXPECT_FALSE(batch_.Running());
    EXPECT_EQ(host_.PromptIds().size(), 2u);
    EXPECT_EQ(library_.Count("OpenSource()"), 2);
    // The failed batch listed no file and used up no number: the second still starts at index 1,
    // which "page%d.tif" turns into page1.tif.
    EXPECT_EQ(host_.FileList(), std::vector<std::string>{"page1.tif"});
    EXPECT_TRUE(std::filesystem::exists(folder_.File("page1.tif")));
}

} // namespace
} // namespace vellory::test
