// Options by their own names, as `--set NAME=VALUE` and the scanner window set them, against the
// frontend-tester's options of every type and constraint.
#include "sane/OptionText.h"
#include "tests/sane/TestScanner.h"

#include <gtest/gtest.h>

namespace vellory::test {
namespace {

// Sets scanner options by name and text on a test scanner, then checks either the value read back
// or the wording of the refusal. Each SetCase row drives one run of the parameterized test, which
// opens a scanner of its own, so no row depends on what another has set. The later tests check
// option activity, typed descriptions and values read through the device, and the outcome flags.
// The last one formats and parses text against a hand-made option, with no scanner open.
struct SetCase {
    const char* name;
    const char* text;
    // When hint is null as well, the row is the one-value-for-all array case, which has its own
    // branch in the test.
    const char* stored; // the value read back as text; nullptr when the value is refused
    const char* hint;   // refused: what the error must name besides the option
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase. Failures then show "mode=Colour" instead of raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name << "=" << c.text;
}

class SetFromText : public testing::TestWithParam<SetCase> {};

// A hint is a fragment, not the whole message, so "1..1200 dpi" matches with or without the step
// after it. The resolution rows separate two cases: 72.5 lies inside the range and is rounded,
// while 5000 lies outside and is refused, not clamped.
INSTANTIATE_TEST_SUITE_P(
    EachType, SetFromText,
    testing::Values(
        SetCase{"resolution", "300", "300", nullptr}, // fixed-point, in dpi
        SetCase{"resolution", "72.5", "73", nullptr}, // rounded by the device to its step
        SetCase{"resolution", "5000", nullptr, "1..1200 dpi (in steps of 1)"},
        SetCase{"resolution", "high", nullptr, "1..1200 dpi"},
        SetCase{"mode", "color", "Color", nullptr}, // a list entry in any case
        SetCase{"mode", "Colour", nullptr, "Gray|Color"},
        SetCase{"hand-scanner", "yes", "yes", nullptr},
        SetCase{"hand-scanner", "No", "no", nullptr},
        SetCase{"hand-scanner", "maybe", nullptr, "yes|no"}, SetCase{"int", "-7", "-7", nullptr},
        SetCase{"int", "2.5", nullptr, "a whole number"},
        SetCase{"int-constraint-range", "30", "30", nullptr},
        SetCase{"int-constraint-range", "2", nullptr, "4..192 pel (in steps of 2)"},
        SetCase{"int-constraint-word-list", "17", "17", nullptr},
        SetCase{"int-constraint-word-list", "18", nullptr, "-42|-8|0|17|42|256"},
        SetCase{"fixed", "-3.25", "-3.25", nullptr},
        SetCase{"fixed-constraint-word-list", "12.1", "12.1", nullptr},
        SetCase{"fixed-constraint-word-list", "12", nullptr, "-32.7|12.1|42|129.5"},
        SetCase{"string", "hello there", "hello there", nullptr},
        SetCase{"string-constraint-string-list", "second ENTRY", "Second entry", nullptr},
        SetCase{"string-constraint-string-list", "Fourth", nullptr, "First entry|Second entry"},
        SetCase{"int-constraint-array-constraint-range", "8", nullptr, nullptr},
        SetCase{"int-constraint-array-constraint-range", "4,6,8,10,12,200", nullptr, "4..192 dpi"},
        // An array takes every element or one value for all; a shorter list would leave the
        // rest as the device held them.
        SetCase{"int-constraint-array-constraint-range", "4,6", nullptr, "takes 6 values, not 2"},
        SetCase{"int-constraint-array", "1,2,3,4,5", nullptr, "takes 6 values, not 5"},
        SetCase{"int-constraint-array", "1,2,3,4,5,6,7", nullptr, "takes 6 values, not 7"},
        SetCase{"int-constraint-array", "1,2,3,4,5,6", "1,2,3,4,5,6", nullptr}));

TEST_P(SetFromText, ParsesByTheOptionsTypeAndNamesWhatItAccepts) {
    const SetCase& c = GetParam();
    TestScanner scanner;
    // Switches on the backend's test options, which rows such as "int" and "fixed" name.
    scanner.Open({{"enable-test-options", "yes"}});
    const OptionSetOutcome result = scanner.library.SetOption(c.name, c.text);
    // Has to come before the refusal checks, which search for c.hint: a null pointer there would
    // be undefined behaviour.
    if (c.stored == nullptr && c.hint == nullptr) {
        // An array takes one value for all its elements.
        ASSERT_TRUE(result.ok) << result.error;
        const std::string all = *scanner.library.OptionText(c.name);
        // Shows that several elements were written; the next check shows that nothing but 8
        // follows. "8,8,8,4" would pass here and fail there.
        EXPECT_EQ(all.substr(0, 6), "8,8,8,");
        EXPECT_EQ(all.find_first_not_of("8,"), std::string::npos);
        return;
    }
    if (c.stored) {
        ASSERT_TRUE(result.ok) << result.error;
        // Compares with the device's own spelling, not the typed one: "color" has to come back as
        // "Color".
        EXPECT_EQ(scanner.library.OptionText(c.name), c.stored);
        return;
    }
    EXPECT_FALSE(result.ok);
    // The quotes belong to the search, so that "int" isn't found inside a longer option name.
    EXPECT_NE(result.error.find(std::string("\"") + c.name + "\""), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find(c.text), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.hint), std::string::npos) << result.error;
}

TEST(Options, UnknownAndInactiveOptionsSayWhatIsThere) {
    TestScanner scanner;
    scanner.Open({});
    const OptionSetOutcome unknown = scanner.library.SetOption("colour-mode", "Color");
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.error.find("\"colour-mode\""), std::string::npos) << unknown.error;
    // Two neighbouring names from the list of options the error offers, so their order and
    // separator matter.
    EXPECT_NE(unknown.error.find("mode, depth"), std::string::npos) << unknown.error;

    // Three-pass exists only in colour mode.
    const OptionSetOutcome inactive = scanner.library.SetOption("three-pass", "yes");
    // Has to be tried before the mode is set to Color below, which makes the option active.
    EXPECT_FALSE(inactive.ok);
    EXPECT_NE(inactive.error.find("\"three-pass\" is inactive"), std::string::npos)
        << inactive.error;
    const OptionSetOutcome mode = scanner.library.SetOption("mode", "Color");
    EXPECT_TRUE(mode.ok);
    // Setting the mode changes which other options are active, so a caller has to fetch its
    // descriptions again.
    EXPECT_TRUE(mode.reloadOptions);
    EXPECT_TRUE(scanner.library.SetOption("three-pass", "yes").ok);
}

TEST(Options, DescriptionsComeFromTheDevice) {
    TestScanner scanner;
    scanner.Open({{"enable-test-options", "yes"}});
    const std::optional<DeviceOption> resolution =
        scanner.library.Device()->FindOption("resolution");
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->type, DeviceOption::Type::Fixed);
    EXPECT_EQ(resolution->unit, DeviceOption::Unit::Dpi);
    EXPECT_EQ(resolution->constraint, DeviceOption::Constraint::Range);
    // Limits are in dpi, not in SANE's raw fixed-point words, where 1 is 65536.
    EXPECT_EQ(resolution->min, 1);
    EXPECT_EQ(resolution->max, 1200);
    EXPECT_EQ(resolution->group, "Scan Mode");
    EXPECT_TRUE(resolution->active && resolution->settable);

    const std::optional<DeviceOption> mode = scanner.library.Device()->FindOption("mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->strings, (std::vector<std::string>{"Gray", "Color"}));
    EXPECT_FALSE(mode->title.empty());
    EXPECT_FALSE(mode->description.empty());

    const std::optional<DeviceOption> array =
        scanner.library.Device()->FindOption("int-constraint-array-constraint-word-list");
    ASSERT_TRUE(array);
    EXPECT_GT(array->size, 1);
    // A SANE word list begins with its own length; -42 in front shows that the length has been
    // dropped.
    EXPECT_EQ(array->words.front(), -42);

    ScannerDevice& device = *scanner.library.Device();
    const std::vector<DeviceOption> options = device.Options();
    // SANE's option 0 holds the number of options and is no setting, so usable indexes start at 1.
    EXPECT_TRUE(std::none_of(options.begin(), options.end(),
                             [](const DeviceOption& o) { return o.index <= 0; }));
    const auto button = std::find_if(options.begin(), options.end(), [](const DeviceOption& o) {
        return o.type == DeviceOption::Type::Button;
    });
    ASSERT_NE(button, options.end());
    // A button holds no value to read; setting it with an empty value presses it.
    EXPECT_EQ(device.GetValue(button->index), std::nullopt);
    EXPECT_TRUE(device.SetValue(button->index, OptionValue{}).ok);

    // A value set by number reads back by number.
    ASSERT_TRUE(device.SetValue(resolution->index, OptionValue::Number(150)).ok);
    EXPECT_EQ(device.GetValue(resolution->index), OptionValue::Number(150));
    // 0.5 is below the minimum of 1: it is refused, and the 150 set before stays.
    EXPECT_FALSE(device.SetValue(resolution->index, OptionValue::Number(0.5)).ok);
    EXPECT_EQ(device.GetValue(resolution->index), OptionValue::Number(150));
}

TEST(Options, AutomaticAndInexactValuesAreReported) {
    TestScanner scanner;
    scanner.Open({{"enable-test-options", "yes"}});
    const OptionSetOutcome automatic =
        scanner.library.SetOption("bool-soft-select-soft-detect-auto", "auto");
    EXPECT_TRUE(automatic.ok) << automatic.error;
    // "auto" is accepted only where the option offers an automatic setting, and "int" has none.
    const OptionSetOutcome notAutomatic = scanner.library.SetOption("int", "auto");
    EXPECT_FALSE(notAutomatic.ok);
    const OptionSetOutcome inexact = scanner.library.SetOption("int-inexact", "5");
    EXPECT_TRUE(inexact.ok) << inexact.error;
    // An inexact set still succeeds; the flag tells the caller that the device may hold another
    // value than the 5 asked for.
    EXPECT_TRUE(inexact.inexact);
}

TEST(Options, FeederIsKnownByTheSourcesName) {
    TestScanner scanner;
    scanner.Open({});
    // Checked before the source changes, so that the second answer has to come from the new
    // source.
    EXPECT_FALSE(scanner.library.Device()->IsFeeder());
    scanner.Set("source", "Automatic Document Feeder");
    EXPECT_TRUE(scanner.library.Device()->IsFeeder());
}

TEST(OptionTextFormat, FixedPointValuesShowWithoutBinaryNoise) {
    DeviceOption fixed;
    fixed.type = DeviceOption::Type::Fixed;
    // One element, which is why the list at the end is refused.
    fixed.size = 1;
    // 12.1 stored in 16 fraction bits is 12.09999...
    EXPECT_EQ(OptionText::Format(fixed, OptionValue::Number(792985.0 / 65536.0)), "12.1");
    // Smaller than one step of 1/65536, about 0.000015, so it shows as zero, and without a minus
    // sign.
    EXPECT_EQ(OptionText::Format(fixed, OptionValue::Number(-0.00001)), "0");
    const Result<OptionValue> exponent = OptionText::Parse(fixed, "+1e2");
    ASSERT_TRUE(exponent) << exponent.Error();
    EXPECT_EQ(*exponent, OptionValue::Number(100));
    // The comma separates array elements and is never a decimal point, so this isn't read as 1.5.
    EXPECT_FALSE(OptionText::Parse(fixed, "1,5")); // one value, not two
}

} // namespace
} // namespace vellory::test
