/*
 * Makes rows whose bytes follow from seed, row and column, and pages built on them.
 */
#include "tests/twain/ScriptedSource/ScriptedPage.h"

namespace vellory::test {

std::vector<std::vector<std::uint8_t>> ScriptedPage::PatternRows(int width, int depth, int height,
                                                                 int seed) {
    // Rounds up to whole bytes: 10 pixels of 1 bit take 2.
    const std::size_t bytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    std::vector<std::vector<std::uint8_t>> rows(height, std::vector<std::uint8_t>(bytes));
    for (int row = 0; row < height; ++row) {
        for (std::size_t i = 0; i < bytes; ++i) {
            // The cast keeps the low 8 bits. Seed 1, row 2, byte 3 gives 71 + 58 + 39 + 5 = 173.
            rows[row][i] = static_cast<std::uint8_t>(seed * 71 + row * 29 + i * 13 + 5);
        }
    }
    return rows;
}

ScriptedPage ScriptedPage::Pattern(int depth, int width, int height, int seed) {
    ScriptedPage page;
    page.depth = depth;
    page.width = width;
    page.rows = PatternRows(width, depth, height, seed);
    return page;
}

} // namespace vellory::test
