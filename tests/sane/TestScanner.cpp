/*
 * Takes a test from a closed library to the bytes of a scanned page. The constructor selects the
 * device, Open brings it to a known state and then applies the test's settings, and ScanOne
 * scripts one Scan press and passes the resulting handle to ReadAndFree. Failures are reported
 * through gtest, and an ASSERT leaves only the helper it stands in, so the caller carries on.
 */
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

namespace vellory::test {

namespace {

// Fills the bytes behind each row's buffer, where a changed value shows that the read went too
// far.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

} // namespace

TestScanner::TestScanner() {
    library.UseDevice(SaneScannerLibrary::kTestDeviceName);
}

TestScanner::~TestScanner() {
    library.CloseSource();
}

void TestScanner::Open(const OptionSettings& settings) {
    // When the open fails, Open returns here and no option is set.
    ASSERT_EQ(library.OpenSource(), 1) << library.SourceError();
    library.SetMultiTransfer(1);
    // The test backend keeps its option values from one sane_open to the next within a
    // process: every test starts from the same settings. Options that only some modes offer
    // are reset while those modes are on.
    const OptionSettings baseline = {{"mode", "Color"},
                                     {"three-pass", "yes"},
                                     {"three-pass-order", "RGB"},
                                     {"three-pass", "no"},
                                     {"depth", "16"},
                                     {"invert-endianess", "no"},
                                     {"mode", "Gray"},
                                     {"depth", "8"},
                                     {"hand-scanner", "no"},
                                     {"source", "Flatbed"},
                                     {"test-picture", "Solid black"},
                                     {"read-limit", "no"},
                                     {"read-delay", "no"},
                                     {"read-return-value", "Default"},
                                     {"ppl-loss", "0"},
                                     {"tl-x", "0"},
                                     {"tl-y", "0"},
                                     {"br-x", "80"},
                                     {"br-y", "100"},
                                     {"resolution", "50"}};
    for (const auto& [name, value] : baseline) {
        Set(name, value);
    }
    // Applied after the baseline, so the test's value wins: {"resolution", "75"} replaces the 50
    // above. The order counts, since a mode has to be on before the options it offers.
    for (const auto& [name, value] : settings) {
        Set(name, value);
    }
}

void TestScanner::Set(const std::string& name, const std::string& value) {
    const OptionSetOutcome result = library.SetOption(name, value);
    // Leaves Set only; the loops in Open go on to the next option.
    ASSERT_TRUE(result.ok) << name << "=" << value << ": " << result.error;
}

std::optional<ScannedPage> TestScanner::ScanOne() {
    // Goes to the back of the queue, behind answers the test has already put there. With the queue
    // used up, a further wait is answered Close.
    windows.scanAnswers.push_back(ScannerWindows::WaitChoice::Scan);
    const ImageHandle image = library.AcquireImage(nullptr);
    if (image == 0) {
        return std::nullopt;
    }
    EXPECT_GE(library.SourceState(), ScannerLibrary::kSourceEnabled);
    return ReadAndFree(image);
}

ScannedPage TestScanner::ReadAndFree(ImageHandle image) {
    ScannedPage page;
    EXPECT_EQ(library.LockImage(image), 1);
    ImageInfo& info = page.info;
    info.xResolution = static_cast<int>(library.QueryXResolution(image));
    info.yResolution = static_cast<int>(library.QueryYResolution(image));
    info.width = library.QueryWidth(image);
    info.height = library.QueryHeight(image);
    info.depth = library.QueryDepth(image);
    info.rowBytes = library.QueryRowBytes(image);

    // Bits rounded up to whole bytes, without padding: 5 pixels of 1 bit give (5 + 7) / 8 = 1
    // byte, 2 pixels of 24 bits give 55 / 8 = 6.
    const std::size_t lineBytes =
        (static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.depth) + 7) / 8;
    for (int row = 0; row < info.height; ++row) {
        // A fresh buffer for each row, so one row's overrun is not reported again for the next.
        std::vector<std::uint8_t> buffer(lineBytes + kGuardBytes, kGuard);
        const int read = info.depth == 24 ? library.ReadRowRGB(image, row, buffer.data())
                                          : library.ReadRow(image, row, buffer.data());
        EXPECT_EQ(read, 1) << "row " << row;
        for (std::size_t i = lineBytes; i < buffer.size(); ++i) {
            if (buffer[i] != kGuard) {
                ADD_FAILURE() << "row " << row << " wrote past its " << lineBytes << " bytes";
                break;
            }
        }
        // Cuts off the guard bytes, so that pages can be compared by their rows alone.
        buffer.resize(lineBytes);
        page.rows.push_back(std::move(buffer));
    }
    EXPECT_EQ(library.UnlockImage(image), 1);
    EXPECT_EQ(library.FreeImage(image), 1);
    return page;
}

} // namespace vellory::test
