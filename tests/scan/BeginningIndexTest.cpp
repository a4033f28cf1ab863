/*
 * Checks how the text of a beginning index becomes an int, with each case pairing a text with the
 * expected value.
 */
#include "scan/BeginningIndex.h"

#include <climits>
#include <gtest/gtest.h>

namespace vellory {
namespace {

struct IndexCase {
    const char* text;
    // Text without a leading number gives 0; nullopt is kept for numbers outside the range of int.
    std::optional<int> value;
};

class BeginningIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(BeginningIndexTest, ReadsLikeAtoiAndRefusesWhatAnIntCannotHold) {
    EXPECT_EQ(BeginningIndex::Parse(GetParam().text), GetParam().value) << GetParam().text;
}

// INT_MAX and INT_MIN are paired with their neighbours one step outside. The long run of zeros
// before 42 shows that the value decides, not the number of digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, BeginningIndexTest,
    testing::Values(IndexCase{"", 0}, IndexCase{"abc", 0}, IndexCase{"12abc", 12},
                    IndexCase{"-1", -1}, IndexCase{"  7", 7}, IndexCase{"\t\n\v\f\r 3", 3},
                    IndexCase{"+5", 5}, IndexCase{"- 5", 0}, IndexCase{"007", 7},
                    IndexCase{"1 2", 1}, IndexCase{"2147483647", INT_MAX},
                    IndexCase{"-2147483648", INT_MIN}, IndexCase{"2147483648", std::nullopt},
                    IndexCase{"-2147483649", std::nullopt},
                    IndexCase{"99999999999999999999999", std::nullopt},
                    IndexCase{"00000000000000000000042", 42}));

} // namespace
} // namespace vellory
