// What the frontend-tester device cannot show: its one-pass and three-pass pictures differ at 1
// bit per colour, so the bit-level merge of single-colour frames is checked on made-up frames.
#include "sane/detail/ImageAssembler.h"

#include <gtest/gtest.h>

namespace vellory {
namespace {

ScanParameters Frame(ScanParameters::Format format, bool last) {
    ScanParameters p;
    p.format = format;
    p.lastFrame = last;
    p.pixelsPerLine = 3;
    p.bytesPerLine = 2; // one byte of padding after each line
    p.lines = 1;
    p.depth = 1;
    return p;
}

TEST(ImageAssembler, OneBitColourFramesInterleaveTheirBitsByColour) {
    ImageAssembler assembler;
    std::string error;
    // Pixel 0 is blue only, pixel 1 red and green, pixel 2 red only.
    const std::pair<ScanParameters::Format, std::uint8_t> frames[] = {
        {ScanParameters::Format::Blue, 0b1000'0000},
        {ScanParameters::Format::Red, 0b0110'0000},
        {ScanParameters::Format::Green, 0b0100'0000}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(assembler.BeginFrame(Frame(frames[i].first, i == 2), error)) << error;
        const std::uint8_t line[] = {frames[i].second, 0xFF};
        assembler.Add(line, 1);
        assembler.Add(line + 1, 1); // a line split across two reads
        assembler.EndFrame();
    }
    const std::unique_ptr<AcquiredImage> image = assembler.Finish(error);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 3);
    EXPECT_EQ(image->lineBytes, 2);
    EXPECT_EQ(image->rowBytes, 4);
    // RGB RGB RGB: 001 110 100, then zeros.
    EXPECT_EQ(image->Row(0)[0], 0b0011'1010);
    EXPECT_EQ(image->Row(0)[1], 0b0000'0000);
}

TEST(ImageAssembler, RefusesFramesItCannotStore) {
    std::string error;
    ScanParameters shortLines = Frame(ScanParameters::Format::Rgb, true);
    shortLines.bytesPerLine = 1; // three pixels of three bits need two bytes
    EXPECT_FALSE(ImageAssembler().BeginFrame(shortLines, error));

    ImageAssembler mixed;
    ASSERT_TRUE(mixed.BeginFrame(Frame(ScanParameters::Format::Red, false), error));
    mixed.EndFrame();
    EXPECT_FALSE(mixed.BeginFrame(Frame(ScanParameters::Format::Gray, true), error));
    EXPECT_FALSE(error.empty());
}

struct ColourFrames {
    std::vector<ScanParameters::Format> formats; // the last one says it is the last frame
    const char* error;                           // "" for a whole page
};

void PrintTo(const ColourFrames& c, std::ostream* os) {
    *os << c.error;
}

class ThreePassFrames : public testing::TestWithParam<ColourFrames> {};

using F = ScanParameters::Format;
INSTANTIATE_TEST_SUITE_P(
    Colours, ThreePassFrames,
    testing::Values(
        ColourFrames{{F::Green, F::Blue, F::Red}, ""},
        ColourFrames{{F::Red, F::Red}, "The scanner sent the red frame of a colour page twice."},
        ColourFrames{{F::Red, F::Blue, F::Blue},
                     "The scanner sent the blue frame of a colour page twice."},
        ColourFrames{{F::Red},
                     "The scanner ended a colour page without its green and blue frames."},
        ColourFrames{{F::Blue, F::Red},
                     "The scanner ended a colour page without its green frame."}));

// A page without one of its colours would otherwise be handed over with a channel of zeros.
TEST_P(ThreePassFrames, AColourPageNeedsOneRedOneGreenAndOneBlueFrame) {
    const std::vector<F>& formats = GetParam().formats;
    ImageAssembler assembler;
    std::string error;
    bool refused = false;
    for (std::size_t i = 0; i < formats.size() && !refused; ++i) {
        refused = !assembler.BeginFrame(Frame(formats[i], i + 1 == formats.size()), error);
        if (!refused) {
            const std::uint8_t line[] = {0xE0, 0};
            assembler.Add(line, sizeof line);
            assembler.EndFrame();
        }
    }
    const std::unique_ptr<AcquiredImage> image = refused ? nullptr : assembler.Finish(error);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(image != nullptr, *GetParam().error == '\0');
}

} // namespace
} // namespace vellory
