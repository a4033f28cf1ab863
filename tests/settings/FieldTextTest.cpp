/*
 * Checks that CutFieldText keeps at most 259 bytes of a text, ends it at a NUL, and leaves out
 * whole a UTF-8 character that would cross the limit. Each Cut row runs as one test, and the
 * helpers build texts whose last character starts at a chosen byte near the limit.
 */
#include "settings/FieldText.h"

#include <gtest/gtest.h>

#include <string>

namespace vellory {
namespace {

struct Cut {
    const char* name;
    std::string text;
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the short name where a failure would
// otherwise dump the struct.
void PrintTo(const Cut& c, std::ostream* out) {
    *out << c.name;
}

std::string Ascii(std::size_t n) {
    return std::string(n, 'a');
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

class FieldTextTest : public ::testing::TestWithParam<Cut> {};

TEST_P(FieldTextTest, KeepsWhatTheFieldBufferHoldsWithoutSplittingACharacter) {
    EXPECT_EQ(CutFieldText(GetParam().text), GetParam().expected);
}

const std::string kE = "\xc3\xa9";            // é, 2 bytes
const std::string kEuro = "\xe2\x82\xac";     // €, 3 bytes
const std::string kFace = "\xf0\x9f\x98\x80"; // 😀, 4 bytes

// After 257 bytes a 2-byte character ends at 259 and stays; after 258 it would end at 260 and
// goes, leaving 258. Repeat(kE, 150) is 300 bytes; 129 characters make 258, and one more would
// need 260.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldTextTest,
    ::testing::Values(Cut{"Empty", "", ""}, Cut{"Exactly259", Ascii(259), Ascii(259)},
                      Cut{"Ascii300", Ascii(300), Ascii(259)},
                      Cut{"TwoByteEndsAt259", Ascii(257) + kE + "z", Ascii(257) + kE},
                      Cut{"TwoByteStraddles259", Ascii(258) + kE, Ascii(258)},
                      Cut{"TwoByteStartsAt259", Ascii(259) + kE, Ascii(259)},
                      Cut{"ThreeByteStraddles", Ascii(257) + kEuro, Ascii(257)},
                      Cut{"FourByteStraddles", Ascii(256) + kFace + "z", Ascii(256)},
                      Cut{"FourByteEndsAt259", Ascii(255) + kFace + "z", Ascii(255) + kFace},
                      Cut{"OnlyTwoByte", Repeat(kE, 150), Repeat(kE, 129)},
                      // Bytes that are not UTF-8 are cut as single bytes, never dropped early.
                      Cut{"StrayBytes", Ascii(257) + "\xff\xfe\xfd", Ascii(257) + "\xff\xfe"},
                      Cut{"TruncatedSequence", Ascii(258) + "\xe2\x82" + "z", Ascii(258) + "\xe2"},
                      Cut{"StopsAtNul", std::string("ab\0cd", 5), "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellory
