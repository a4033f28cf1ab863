/*
 * Checks printf-style file name templates: which ones are accepted, and what an accepted one makes
 * of an index. Format is called only after IsValid has been asserted.
 */
#include "scan/FileNameTemplate.h"

#include <gtest/gtest.h>

namespace vellory {
namespace {

// A template may have no conversion at all, and then the index has no effect. In "%%%-4d|" the
// first two signs give a literal percent and "%-4d" pads 7 on the right to four places, hence "%7
// |".
TEST(FileNameTemplateTest, FormatsTheIndexIntoTheName) {
    const struct {
        const char* pattern;
        int index;
        const char* name;
    } cases[] = {
        {"page%03d.tif", 1, "page001.tif"},
        {"page%03d.tif", 1234, "page1234.tif"},
        {"scan.tif", 9, "scan.tif"},
        {"", 3, ""},
        {"%d%%.tif", 50, "50%.tif"},
        {"%%%-4d|", 7, "%7   |"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%#o", 8, "010"},
        {"%+.3i", 5, "+005"},
        {"%u", 42, "42"},
        {"% d", 4, " 4"},
    };
    for (const auto& c : cases) {
        const FileNameTemplate pattern(c.pattern);
        ASSERT_TRUE(pattern.IsValid()) << c.pattern;
        EXPECT_EQ(pattern.Format(c.index), c.name) << c.pattern;
    }
}

// Refused are conversions of another type or size, a second conversion, a width or precision taken
// from an argument by "*", and a conversion cut off by the end of the text. Width and precision
// are also limited: 4097 is refused, while the next test accepts a width of 4096.
TEST(FileNameTemplateTest, RefusesTemplatesThatWouldReadMoreThanOneInt) {
    for (const char* pattern : {"%s.tif",
                                "%d-%d.tif",
                                "%ld",
                                "%hhd",
                                "%*d",
                                "%.*d",
                                "%n",
                                "%",
                                "page%",
                                "%5",
                                "%f",
                                "%c",
                                "%p",
                                "%1$d",
                                "%'d",
                                "%I d",
                                "p%99999999999d.tif",
                                "%.3000000000d",
                                "%2000000000d",
                                "%4097d",
                                "%.4097d"}) {
        EXPECT_FALSE(FileNameTemplate(pattern).IsValid()) << pattern;
    }
}

TEST(FileNameTemplateTest, NamesHaveNoLengthLimit) {
    EXPECT_TRUE(FileNameTemplate("%4096d").IsValid());
    // The limit applies to the conversion, not to the whole name: 5000 letters and 300 zero-padded
    // digits make 5300 characters.
    const FileNameTemplate pattern(std::string(5000, 'a') + "%0300d");
    ASSERT_TRUE(pattern.IsValid());
    const std::string name = pattern.Format(12);
    EXPECT_EQ(name.size(), 5300u);
    EXPECT_EQ(name.substr(name.size() - 3), "012");
}

} // namespace
} // namespace vellory
