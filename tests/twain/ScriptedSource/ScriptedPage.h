#pragma once

#include <cstdint>
#include <vector>

namespace vellory::test {

// One page the scripted TWAIN source serves. Rows are given as the file holds them (top row
// first; RGB for colour; 16-bit samples little-endian; 0 is black), and the source turns them
// into the DIB it delivers: bottom-up unless topDown, BGR, and through its palette.
struct ScriptedPage {
    enum class Palette {
        BlackFirst, // 1-bit: entry 0 black; 8-bit: a grey ramp from black
        WhiteFirst  // 1-bit: entry 0 white; 8-bit: a grey ramp from white
    };
    enum class Transfer { Delivered, Cancelled, Failed };
    static constexpr int kDerivedPending = -2; // the pages that follow before a scan or close

    int width = 4;
    int depth = 24;
    bool topDown = false;
    Palette palette = Palette::BlackFirst;
    int xPixelsPerMeter = 11811; // 300 dpi; 0 for none
    int yPixelsPerMeter = 11811;
    double xCapability = 300; // ICAP_XRESOLUTION's current value; 0: not supported
    double yCapability = 300;
    Transfer transfer = Transfer::Delivered;
    int pending = kDerivedPending; // MSG_ENDXFER's count after this page; -1 for "unknown"
    std::vector<std::vector<std::uint8_t>> rows;

    // Bytes of one row in the file's form.
    int RowBytes() const { return (width * depth + 7) / 8; }
    // `height` rows of distinct bytes for this page's width and depth, seeded by `seed`.
    static std::vector<std::vector<std::uint8_t>> PatternRows(int width, int depth, int height,
                                                              int seed);
    // A page of such rows, with every other property as above.
    static ScriptedPage Pattern(int depth, int width, int height, int seed);
};

} // namespace vellory::test
