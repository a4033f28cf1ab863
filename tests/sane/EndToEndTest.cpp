// The batch with this library, the real TIFF writer and a scripted dialog writes files whose
// pixels equal what scanimage writes from the same device and settings.
#include "scan/ControlIds.h"
#include "scan/ScanBatch.h"
#include "tests/sane/PnmImage.h"
#include "tests/sane/TestScanner.h"
#include "tests/support/ScriptedHost.h"
#include "tests/support/TempDir.h"
#include "tiff/TiffPageWriter.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>

namespace vellory::test {
namespace {

struct TiffFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bits per pixel over all samples, not per sample, so that it can be compared with the
    // reference image's depth: 16-bit colour is 48 here.
    int depth = 0;
    float xResolution = 0;
    float yResolution = 0;
    // One entry per scanline, as packed bytes.
    std::vector<std::vector<std::uint8_t>> rows;
};

// Reads the whole file back through libtiff. The result is empty if the file does not open or any
// one scanline fails, so a damaged file never passes for a shorter image.
std::optional<TiffFile> ReadTiff(const std::string& path) {
    // unique_ptr does not call its deleter on a null pointer, so TIFFClose runs only for a file
    // that opened.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) {
        return std::nullopt;
    }
    TiffFile file;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &file.width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &file.height);
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &file.xResolution);
    TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &file.yResolution);
    file.depth = bits * samples;
    // The size of one decoded line in bytes, rounded up to whole bytes: a 1-bit line of 13 pixels
    // takes 2.
    const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
    for (std::uint32_t row = 0; row < file.height; ++row) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        if (TIFFReadScanline(tif.get(), line.data(), row, 0) < 0) {
            return std::nullopt;
        }
        // Rows are compared as whole bytes, so the unused low bits of a 1-bit line's last byte
        // must not count. At width 13, 13 % 8 is 5 and the mask is 0xF8, which keeps the five real
        // pixels. Widths that are a multiple of 8 have to skip this: the shift would be 8 and the
        // mask 0, wiping eight real pixels.
        if (file.depth == 1 && file.width % 8 != 0) {
            line.back() &= static_cast<std::uint8_t>(0xFF << (8 - file.width % 8));
        }
        file.rows.push_back(std::move(line));
    }
    return file;
}

// Runs one batch over the scripted dialog: the first name confirmed, Scan pressed once.
ScanBatch::Outcome RunBatch(TestScanner& scanner, const TempDir& out) {
    ScriptedHost host;
    host.SetField(IDC_OUTPUT_DIRECTORY, out.Path());
    // With the beginning index 1 this gives page001.tif, page002.tif and so on, the names the
    // tests look for.
    host.SetField(IDC_FILENAME_PRINTF, "page%03d.tif");
    host.SetField(IDC_BEGINNING_INDEX, "1");
    host.Answer("y");
    // The one press has to serve for the single page of a plain scan and for all ten sheets of a
    // feeder run.
    scanner.windows.scanAnswers = {ScannerWindows::WaitChoice::Scan};
    // The writer and the batch share the scanner's library, whose source the tests open before
    // they call this.
    TiffPageWriter writer(scanner.library);
    ScanBatch batch(host, scanner.library, writer);
    const ScanBatch::Outcome outcome = batch.Run();
    // The message is evaluated only when the check fails, so Prompts().back() is not reached on a
    // run without trouble.
    EXPECT_EQ(host.UnansweredPrompts(), 0) << host.Prompts().back().caption;
    return outcome;
}

// The ASSERT macros return from this function only. A caller that must stop too has to check for
// it; the feeder test instead goes on to its next sheet.
void ExpectSamePixels(const std::string& path, const PnmImage& reference, int resolution) {
    const std::optional<TiffFile> file = ReadTiff(path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(static_cast<int>(file->width), reference.width);
    EXPECT_EQ(static_cast<int>(file->height), reference.height);
    EXPECT_EQ(file->depth, reference.depth);
    // The file's resolution is a float, but the tests use whole numbers of dots per inch, which a
    // float holds exactly.
    EXPECT_EQ(file->xResolution, resolution);
    EXPECT_EQ(file->yResolution, resolution);
    // The loop indexes both images by the same row, so their row counts must agree first.
    ASSERT_EQ(file->rows.size(), reference.rows.size());
    for (std::size_t row = 0; row < file->rows.size(); ++row) {
        // Stops at the first row that differs, so a shifted picture gives one message rather than
        // one for every row.
        ASSERT_EQ(file->rows[row], reference.rows[row]) << path << " row " << row;
    }
}

struct Settings {
    const char* what;
    // The resolution must come last: the test reads the expected value from the final entry.
    OptionSettings options;
};

// GoogleTest finds this by argument-dependent lookup and shows the text in place of the raw bytes
// of the parameter.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << s.what;
}

// Padded lines are left out: scanimage writes the device's padding into its PNM rows as if it
// were pixels. SaneImageFormsTest holds them against the same scan without padding instead.
class AgainstScanimage : public testing::TestWithParam<Settings> {};

// The grey and colour cases between them cover 1, 8, 16, 24 and 48 bits per pixel.
INSTANTIATE_TEST_SUITE_P(Modes, AgainstScanimage,
                         testing::Values(Settings{"lineart grid",
                                                  {{"mode", "Gray"},
                                                   {"depth", "1"},
                                                   {"test-picture", "Grid"},
                                                   {"resolution", "100"}}},
                                         Settings{"grey 8",
                                                  {{"mode", "Gray"},
                                                   {"depth", "8"},
                                                   {"test-picture", "Color pattern"},
                                                   {"resolution", "75"}}},
                                         Settings{"grey 16",
                                                  {{"mode", "Gray"},
                                                   {"depth", "16"},
                                                   {"test-picture", "Color pattern"},
                                                   {"resolution", "100"}}},
                                         Settings{"colour 8",
                                                  {{"mode", "Color"},
                                                   {"depth", "8"},
                                                   {"test-picture", "Color pattern"},
                                                   {"resolution", "75"}}},
                                         Settings{"colour 16",
                                                  {{"mode", "Color"},
                                                   {"depth", "16"},
                                                   {"test-picture", "Color pattern"},
                                                   {"resolution", "50"}}},
                                         Settings{"three-pass BGR",
                                                  {{"mode", "Color"},
                                                   {"three-pass", "yes"},
                                                   {"three-pass-order", "BGR"},
                                                   {"test-picture", "Color pattern"},
                                                   {"resolution", "60"}}},
                                         Settings{"hand scanner",
                                                  {{"mode", "Gray"},
                                                   {"test-picture", "Grid"},
                                                   {"hand-scanner", "yes"},
                                                   {"resolution", "50"}}}));

TEST_P(AgainstScanimage, TheBatchWritesTheSamePixels) {
    const OptionSettings& options = GetParam().options;
    std::string error;
    // The reference and the batch get the same option list, so a difference in the pixels comes
    // from how each run handles the data and not from its settings.
    const std::optional<PnmImage> reference = PnmImage::Scan(options, error);
    ASSERT_TRUE(reference) << error;

    TempDir out;
    TestScanner scanner;
    scanner.Open(options);
    EXPECT_EQ(RunBatch(scanner, out), ScanBatch::Outcome::ScannerClosed);
    EXPECT_FALSE(scanner.library.IsSourceOpen());
    // One press without a feeder must leave one page and not start a second.
    EXPECT_FALSE(std::filesystem::exists(out.File("page002.tif")));
    // "100" becomes 100; a last entry that is not a number, such as "Grid", would make stoi throw.
    const int resolution = std::stoi(options.back().second);
    ExpectSamePixels(out.File("page001.tif"), *reference, resolution);
}

TEST(EndToEnd, AFeederBatchWritesEverySheet) {
    const OptionSettings options = {
        {"mode", "Color"}, {"test-picture", "Color pattern"}, {"resolution", "75"}};
    std::string error;
    const std::optional<PnmImage> reference = PnmImage::Scan(options, error);
    ASSERT_TRUE(reference) << error;

    TempDir out;
    TestScanner scanner;
    scanner.Open(options);
    // The feeder is chosen only after the reference was taken, and is not among the shared
    // options. One ordinary scan thus serves as the reference for every sheet.
    scanner.Set("source", "Automatic Document Feeder");
    EXPECT_EQ(RunBatch(scanner, out), ScanBatch::Outcome::ScannerClosed);
    for (int sheet = 1; sheet <= 10; ++sheet) {
        char name[32];
        // Must build the same names as the pattern in RunBatch: sheet 10 is page010.tif.
        std::snprintf(name, sizeof name, "page%03d.tif", sheet);
        ExpectSamePixels(out.File(name), *reference, 75);
    }
    // Together with the loop this pins the run to exactly ten files: the empty feeder must not
    // leave an extra one behind.
    EXPECT_FALSE(std::filesystem::exists(out.File("page011.tif")));
}

} // namespace
} // namespace vellory::test
