// The preview of the whole glass and the scan area on the frontend-tester device, and the small
// picture made of a page for a window to show.
#include "sane/ScanArea.h"
#include "sane/detail/AcquiredImage.h"
#include "sane/detail/DisplayConversion.h"
#include "sane/detail/SanePreviewScan.h"
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

#include <map>

namespace vellory::test {
namespace {

// An option without a text is recorded as "(none)", so two snapshots also differ when an option
// appears or disappears between them.
std::map<std::string, std::string> Values(SaneScannerLibrary& library,
                                          const std::vector<std::string>& names) {
    std::map<std::string, std::string> values;
    for (const std::string& name : names) {
        values[name] = library.OptionText(name).value_or("(none)");
    }
    return values;
}

const std::vector<std::string> kUserSettings = {"mode", "resolution", "tl-x", "tl-y",
                                                "br-x", "br-y",       "depth"};

// Settings are compared as text before and after the preview, and a real scan then shows that the
// device itself is back at the user's area, resolution and mode.
TEST(Preview, ScansTheWholeGlassAtALowResolutionAndPutsTheUsersSettingsBack) {
    TestScanner scanner;
    scanner.Open({{"mode", "Color"},
                  {"resolution", "300"},
                  {"tl-x", "10"},
                  {"tl-y", "20"},
                  {"br-x", "60"},
                  {"br-y", "70"}});
    const auto before = Values(scanner.library, kUserSettings);

    std::unique_ptr<PreviewScan> preview = scanner.library.Device()->StartPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Resolution(), 75);
    preview->Run([](const ReadProgress&) {});
    EXPECT_EQ(preview->Error(), "");
    const std::optional<DisplayImage> picture = preview->Display(4000, 4000);
    ASSERT_TRUE(picture.has_value());
    // The glass is 200 mm square: 590 pixels at 75 dpi, in the colour mode the user chose.
    EXPECT_EQ(picture->scannedWidth, 590);
    EXPECT_EQ(picture->scannedHeight, 590);
    // The 4000 x 4000 box is larger than the scan, and pictures are not enlarged, so the size
    // stays 590.
    EXPECT_EQ(picture->width, 590);
    EXPECT_TRUE(picture->colour);
    // Made small for the window, its proportions kept.
    const std::optional<DisplayImage> small = preview->Display(100, 50);
    ASSERT_TRUE(small.has_value());
    // The picture is square, so the lower side of the 100 x 50 box decides: 50 x 50.
    EXPECT_EQ(small->width, 50);
    EXPECT_EQ(small->height, 50);
    // The snapshot is compared only once the preview is gone, so settings may be put back as late
    // as its destruction.
    preview.reset();

    EXPECT_EQ(Values(scanner.library, kUserSettings), before);
    // The next page is the user's: 50 x 50 mm at 300 dpi.
    const std::optional<ScannedPage> page = scanner.ScanOne();
    ASSERT_TRUE(page.has_value());
    // 50 mm / 25.4 * 300 dpi = 590.55, cut to 590 whole pixels.
    EXPECT_EQ(page->info.width, 590);
    EXPECT_EQ(page->info.height, 590);
    EXPECT_EQ(page->info.depth, 24);
}

// A cancelled preview is told apart from a failed one by its empty error text; both the settings
// and the next scan must come through unharmed.
TEST(Preview, CancelStopsItWithoutAPictureOrAnError) {
    TestScanner scanner;
    // The test backend then hands over at most one byte per read, so the image arrives in very
    // many small pieces and is far from complete when the cancel comes.
    scanner.Open({{"read-limit", "yes"}, {"read-limit-size", "1"}});
    const auto before = Values(scanner.library, kUserSettings);
    std::unique_ptr<PreviewScan> preview = scanner.library.Device()->StartPreview();
    ASSERT_NE(preview, nullptr);
    int progressCalls = 0;
    // Cancel is called from inside Run, on its own progress callback. Comparing with == 3 makes
    // the call happen once, even if more progress is reported afterwards.
    preview->Run([&](const ReadProgress&) {
        if (++progressCalls == 3) {
            preview->Cancel();
        }
    });
    EXPECT_FALSE(preview->Display(100, 100).has_value());
    EXPECT_EQ(preview->Error(), "");
    preview.reset();
    EXPECT_EQ(Values(scanner.library, kUserSettings), before);
    EXPECT_TRUE(scanner.ScanOne().has_value());
}

// One resolution option and the value expected for it. Range cases use min, max and quant,
// WordList cases use words, and the fields a case does not use are zero or empty.
struct ResolutionCase {
    DeviceOption::Constraint constraint;
    double min, max, quant;
    std::vector<double> words;
    double chosen;
};

// With steps of 50 from 0, 75 is not on the grid and 50 is the highest value in the window. With
// steps of 100 from 25, the neighbours 25 and 125 are equally far from 75 and the lower one is
// expected. In {30, 90}, 90 wins with a distance of 15 against 45. A quant of 0 means no steps, so
// 75 itself can be taken.
TEST(Preview, ChoosesTheHighestResolutionFrom50To75DpiElseTheNearestTo75) {
    const std::vector<ResolutionCase> cases = {
        {DeviceOption::Constraint::Range, 1, 1200, 1, {}, 75},
        {DeviceOption::Constraint::Range, 1, 1200, 0, {}, 75},
        {DeviceOption::Constraint::Range, 100, 600, 1, {}, 100},
        {DeviceOption::Constraint::Range, 0, 1200, 50, {}, 50},
        {DeviceOption::Constraint::Range, 25, 1200, 100, {}, 25},
        {DeviceOption::Constraint::WordList, 0, 0, 0, {75, 150, 300}, 75},
        {DeviceOption::Constraint::WordList, 0, 0, 0, {50, 60, 72, 150}, 72},
        {DeviceOption::Constraint::WordList, 0, 0, 0, {300, 100, 200}, 100},
        {DeviceOption::Constraint::WordList, 0, 0, 0, {30, 90}, 90},
        {DeviceOption::Constraint::WordList, 0, 0, 0, {600}, 600},
        {DeviceOption::Constraint::None, 0, 0, 0, {}, 75},
    };
    for (const ResolutionCase& c : cases) {
        DeviceOption option;
        option.name = "resolution";
        option.type = DeviceOption::Type::Fixed;
        option.constraint = c.constraint;
        option.min = c.min;
        option.max = c.max;
        option.quant = c.quant;
        option.words = c.words;
        // The choice depends on the descriptor alone, so no scanner is opened here. The message
        // names the constraint, as the loop would otherwise not show which case failed.
        EXPECT_EQ(SanePreviewScan::ChooseResolution(option), c.chosen)
            << c.min << ".." << c.max << " step " << c.quant << ", " << c.words.size() << " words";
    }
}

TEST(ScanArea, SetsTheFourOptionsWithinTheGlassAndReadsThemBack) {
    TestScanner scanner;
    scanner.Open({});
    ScannerDevice& device = *scanner.library.Device();
    const std::optional<ScanArea> area = ScanArea::Of(device);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->Whole(), (ScanArea::Rect{0, 0, 200, 200}));

    // The cases share one device and run in order, each starting from the area the previous one
    // left. The second depends on this: its left edge of 160 lies beyond the right edge of 150 set
    // by the first.
    const std::vector<std::pair<ScanArea::Rect, ScanArea::Rect>> cases = {
        {{100, 50, 150, 120}, {100, 50, 150, 120}},
        // Past the old area's far corner: it moves there whole.
        {{160, 130, 190, 180}, {160, 130, 190, 180}},
        {{-20, 10, 40, 260}, {0, 10, 40, 200}}, // kept on the glass
        {{50, 90, 20, 30}, {20, 30, 50, 90}},   // corners given the other way round
    };
    for (const auto& [wanted, stored] : cases) {
        const OptionSetOutcome result = area->Set(device, wanted);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(area->Current(device), stored);
        // The option's text is checked as well as the area read back. The cast to int gives "100"
        // where a double would print as "100.000000".
        EXPECT_EQ(scanner.library.OptionText("tl-x"), std::to_string(int(stored.left)));
    }
}

// Builds an image from tightly packed rows, which must hold at least height * lineBytes bytes.
// Stored rows start at multiples of four bytes: three 1-bit pixels fill 1 byte but take up 4.
AcquiredImage Image(int width, int height, int depth, std::vector<std::uint8_t> rows) {
    AcquiredImage image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.lineBytes = (width * depth + 7) / 8;
    image.rowBytes = (image.lineBytes + 3) / 4 * 4;
    image.data.Resize(static_cast<std::size_t>(image.rowBytes) * height);
    for (int row = 0; row < height; ++row) {
        // The source advances by the packed length and the target by the padded one; using one
        // stride for both would shift every row after the first.
        std::copy_n(rows.begin() + row * image.lineBytes, image.lineBytes,
                    image.data.Data() + row * image.rowBytes);
    }
    return image;
}

// All images are far smaller than the 100 x 100 box, so no scaling blends the pixels and the
// converted bytes can be compared exactly.
TEST(DisplayConversion, EachFileFormBecomesEightBitGreyOrColour) {
    struct Case {
        const char* form;
        AcquiredImage image;
        bool colour;
        std::vector<std::uint8_t> pixels;
    };
    Case cases[] = {
        // 0 is black in the file: a set bit is white.
        {"1-bit", Image(3, 1, 1, {0b10100000}), false, {255, 0, 255}},
        {"8-bit", Image(2, 1, 8, {7, 200}), false, {7, 200}},
        // Least significant byte first: the high byte is shown.
        {"16-bit", Image(2, 1, 16, {0xff, 0x12, 0x00, 0xfe}), false, {0x12, 0xfe}},
        {"24-bit", Image(1, 1, 24, {1, 2, 3}), true, {1, 2, 3}},
        {"48-bit", Image(1, 1, 48, {0, 10, 0, 20, 0xff, 30}), true, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        const std::optional<DisplayImage> shown = ToDisplayImage(c.image, 100, 100);
        ASSERT_TRUE(shown.has_value()) << c.form;
        EXPECT_EQ(shown->colour, c.colour) << c.form;
        EXPECT_EQ(shown->pixels, c.pixels) << c.form;
    }
    // A form the file cannot take either gives no picture.
    EXPECT_FALSE(ToDisplayImage(Image(1, 1, 3, {0}), 100, 100).has_value());
}

// The left half is 10 and the right half 240, so the first and last output bytes show that the
// top-left and bottom-right corners stay in place.
TEST(DisplayConversion, ScalesDownToFitKeepingTheProportionsAndTheCorners) {
    std::vector<std::uint8_t> rows(400 * 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            rows[y * 400 + x] = static_cast<std::uint8_t>(x < 200 ? 10 : 240);
        }
    }
    const std::optional<DisplayImage> shown = ToDisplayImage(Image(400, 100, 8, rows), 40, 40);
    ASSERT_TRUE(shown.has_value());
    // The width needs the stronger reduction, 400 / 40 = 10, and the height follows it: 100 / 10 =
    // 10. The scanned width still reports the original 400.
    EXPECT_EQ(shown->width, 40);
    EXPECT_EQ(shown->height, 10);
    EXPECT_EQ(shown->scannedWidth, 400);
    EXPECT_EQ(shown->pixels.front(), 10);
    EXPECT_EQ(shown->pixels.back(), 240);
    // Never enlarged.
    EXPECT_EQ(ToDisplayImage(Image(400, 100, 8, rows), 1000, 1000)->width, 400);
}

} // namespace
} // namespace vellory::test
