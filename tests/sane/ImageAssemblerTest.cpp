// What the frontend-tester device cannot show: its one-pass and three-pass pictures differ at 1
// bit per colour, so the bit-level merge of single-colour frames is checked on made-up frames.
#include "sane/detail/ImageAssembler.h"

#include <gtest/gtest.h>

#include <cstring>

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
    // Pixel 0 is blue only, pixel 1 red and green, pixel 2 red only.
    const std::pair<ScanParameters::Format, std::uint8_t> frames[] = {
        {ScanParameters::Format::Blue, 0b1000'0000},
        {ScanParameters::Format::Red, 0b0110'0000},
        {ScanParameters::Format::Green, 0b0100'0000}};
    for (int i = 0; i < 3; ++i) {
        const Result<void> begun = assembler.BeginFrame(Frame(frames[i].first, i == 2));
        ASSERT_TRUE(begun) << begun.Error();
        const std::uint8_t line[] = {frames[i].second, 0xFF};
        assembler.Add(line, 1);
        assembler.Add(line + 1, 1); // a line split across two reads
        assembler.EndFrame();
    }
    Result<std::unique_ptr<AcquiredImage>> finished = assembler.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    const std::unique_ptr<AcquiredImage> image = std::move(*finished);
    EXPECT_EQ(image->depth, 3);
    EXPECT_EQ(image->lineBytes, 2);
    EXPECT_EQ(image->rowBytes, 4);
    // RGB RGB RGB: 001 110 100, then zeros.
    EXPECT_EQ(image->Row(0)[0], 0b0011'1010);
    EXPECT_EQ(image->Row(0)[1], 0b0000'0000);
}

TEST(ImageAssembler, RefusesFramesItCannotStore) {
    ScanParameters shortLines = Frame(ScanParameters::Format::Rgb, true);
    shortLines.bytesPerLine = 1; // three pixels of three bits need two bytes
    EXPECT_FALSE(ImageAssembler().BeginFrame(shortLines));

    ImageAssembler mixed;
    ASSERT_TRUE(mixed.BeginFrame(Frame(ScanParameters::Format::Red, false)));
    mixed.EndFrame();
    const Result<void> changed = mixed.BeginFrame(Frame(ScanParameters::Format::Gray, true));
    ASSERT_FALSE(changed);
    EXPECT_FALSE(changed.Error().empty());
}

struct DeepCase {
    std::vector<ScanParameters::Format> formats;
    int depth; // of the image, in bits per pixel
};

void PrintTo(const DeepCase& c, std::ostream* os) {
    *os << c.formats.size() << " frame(s), " << c.depth << " bits per pixel";
}

class DeepSamples : public testing::TestWithParam<DeepCase> {};

INSTANTIATE_TEST_SUITE_P(Forms, DeepSamples,
                         testing::Values(DeepCase{{ScanParameters::Format::Gray}, 32},
                                         DeepCase{{ScanParameters::Format::Rgb}, 96},
                                         DeepCase{{ScanParameters::Format::Blue,
                                                   ScanParameters::Format::Red,
                                                   ScanParameters::Format::Green},
                                                  96}));

// Samples deeper than 16 bits are an image like any other with its real bits per pixel, which
// the batch refuses as a format it cannot write; a row read still gives only the row's bytes.
TEST_P(DeepSamples, ReportTheirRealBitsPerPixel) {
    const std::vector<ScanParameters::Format>& formats = GetParam().formats;
    ImageAssembler assembler;
    // Two pixels of 32-bit samples; frame i's bytes count up from 16 * i.
    for (std::size_t i = 0; i < formats.size(); ++i) {
        ScanParameters p = Frame(formats[i], i + 1 == formats.size());
        p.depth = 32;
        p.pixelsPerLine = 2;
        const int samples = formats[i] == ScanParameters::Format::Rgb ? 6 : 2;
        p.bytesPerLine = samples * 4 + 3; // with padding
        const Result<void> begun = assembler.BeginFrame(p);
        ASSERT_TRUE(begun) << begun.Error();
        std::vector<std::uint8_t> line(static_cast<std::size_t>(p.bytesPerLine), 0xEE);
        for (int b = 0; b < samples * 4; ++b) {
            line[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(16 * i + b);
        }
        assembler.Add(line.data(), line.size());
        assembler.EndFrame();
    }
    Result<std::unique_ptr<AcquiredImage>> finished = assembler.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    const std::unique_ptr<AcquiredImage> image = std::move(*finished);
    EXPECT_EQ(image->depth, GetParam().depth);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->lineBytes, 2 * GetParam().depth / 8);
    EXPECT_EQ(image->rowBytes, image->lineBytes);
    if (formats.size() == 1) {
        for (int b = 0; b < image->lineBytes; ++b) {
            EXPECT_EQ(image->Row(0)[b], b) << "byte " << b;
        }
    } else {
        // Pixel by pixel red, green, blue, from the frames sent blue, red, green.
        const int frameOf[] = {1, 2, 0};
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                for (int b = 0; b < 4; ++b) {
                    EXPECT_EQ(image->Row(0)[(3 * x + c) * 4 + b], 16 * frameOf[c] + 4 * x + b)
                        << "pixel " << x << " colour " << c;
                }
            }
        }
    }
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
        const Result<void> begun = assembler.BeginFrame(Frame(formats[i], i + 1 == formats.size()));
        refused = !begun;
        if (refused) {
            error = begun.Error();
        } else {
            const std::uint8_t line[] = {0xE0, 0};
            assembler.Add(line, sizeof line);
            assembler.EndFrame();
        }
    }
    bool finished = false;
    if (!refused) {
        const Result<std::unique_ptr<AcquiredImage>> image = assembler.Finish();
        finished = image && *image != nullptr;
        error = image ? "" : image.Error();
    }
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(finished, *GetParam().error == '\0');
}

struct ReusedMemoryCase {
    const char* name;
    std::vector<ScanParameters::Format> formats;
    int depth;
    int width;
    int bytesPerLine;
    std::vector<std::vector<std::uint8_t>> lines; // each frame's line, padding included
    std::vector<std::uint8_t> row;                // the stored row, padding included
};

void PrintTo(const ReusedMemoryCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> HostSamples16(std::vector<std::uint16_t> samples, std::size_t padding) {
    std::vector<std::uint8_t> bytes(2 * samples.size() + padding, 0xFF);
    std::memcpy(bytes.data(), samples.data(), 2 * samples.size());
    return bytes;
}

class ReusedMemory : public testing::TestWithParam<ReusedMemoryCase> {};

INSTANTIATE_TEST_SUITE_P(
    Forms, ReusedMemory,
    testing::Values(
        ReusedMemoryCase{"1-bit grey", {F::Gray}, 1, 3, 2, {{0b1010'1111, 0xFF}}, {0x40, 0, 0, 0}},
        ReusedMemoryCase{"16-bit grey",
                         {F::Gray},
                         16,
                         3,
                         7,
                         {HostSamples16({0x0102, 0x0304, 0x0506}, 1)},
                         {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0, 0}},
        ReusedMemoryCase{"8-bit three-pass",
                         {F::Blue, F::Green, F::Red},
                         8,
                         1,
                         2,
                         {{0x33, 0xFF}, {0x22, 0xFF}, {0x11, 0xFF}},
                         {0x11, 0x22, 0x33, 0}}));

// The memory of an earlier page is filled again without being cleared first: every byte of a
// stored row, the padding and the bits past the last pixel included, must still come from this
// page.
TEST_P(ReusedMemory, AnEarlierPagesBytesDoNotShowThrough) {
    const ReusedMemoryCase& c = GetParam();
    auto earlier = std::make_unique<AcquiredImage>();
    earlier->data.Resize(16); // two rows of this page fit, in no more than twice the size
    std::memset(earlier->data.Data(), 0xFF, 16);
    earlier->height = 64;
    const std::uint8_t* memory = earlier->data.Data();
    ImageAssembler assembler(std::move(earlier));
    for (std::size_t i = 0; i < c.formats.size(); ++i) {
        ScanParameters p = Frame(c.formats[i], i + 1 == c.formats.size());
        p.depth = c.depth;
        p.pixelsPerLine = c.width;
        p.bytesPerLine = c.bytesPerLine;
        p.lines = 2;
        const Result<void> begun = assembler.BeginFrame(p);
        ASSERT_TRUE(begun) << begun.Error();
        for (int row = 0; row < 2; ++row) {
            assembler.Add(c.lines[i].data(), c.lines[i].size());
        }
        assembler.EndFrame();
    }
    Result<std::unique_ptr<AcquiredImage>> finished = assembler.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    const std::unique_ptr<AcquiredImage> image = std::move(*finished);
    ASSERT_EQ(image->data.Data(), memory) << "the earlier page's memory was not reused";
    EXPECT_EQ(image->height, 2);
    ASSERT_EQ(static_cast<std::size_t>(image->rowBytes), c.row.size());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(std::vector<std::uint8_t>(image->Row(row), image->Row(row) + image->rowBytes),
                  c.row)
            << "row " << row;
    }
}

} // namespace
} // namespace vellory
