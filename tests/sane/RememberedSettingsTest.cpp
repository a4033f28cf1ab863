// Each scanner's settings from one opening to the next: kept as its window closes, set again as it
// opens in the order SANE's option protocol needs, with what it refuses left out and said, and its
// own defaults within reach.
#include "sane/OptionText.h"
#include "sane/ScannerSettingsFile.h"
#include "sane/detail/OptionSnapshot.h"
#include "tests/sane/TestScanner.h"
#include "tests/support/FileContents.h"
#include "tests/support/SanedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vellory::test {
namespace {

using Type = DeviceOption::Type;

// A scanner that holds its options to the protocol as strict backends do: the resolution's range
// follows the mode, the area's the source; "color-balance" exists only in colour and comes first
// then, which moves every other option's number; "lamp" is active only with "enhance", which
// comes after it; a top-left corner beyond the bottom-right one is refused.
class ProtocolDevice : public ScannerDevice {
public:
    std::vector<std::string> sets; // the options set, in order

    DeviceInfo Info() const override { return {"proto:0", "Acme", "Strict", "", "", false}; }
    std::vector<DeviceOption> Options() override { return Layout(); }
    std::optional<DeviceOption> FindOption(const std::string& name) override {
        for (const DeviceOption& option : Layout()) {
            if (option.name == name) {
                return option;
            }
        }
        return std::nullopt;
    }
    std::optional<OptionValue> GetValue(int index) override {
        const std::vector<DeviceOption> layout = Layout();
        if (index < 1 || index > static_cast<int>(layout.size()) || !layout[index - 1].active) {
            return std::nullopt;
        }
        return values_.at(layout[index - 1].name);
    }
    std::optional<std::string> GetText(int) override { return std::nullopt; }
    OptionSetOutcome SetValue(int index, const OptionValue& value) override {
        const std::vector<DeviceOption> layout = Layout();
        OptionSetOutcome result;
        if (index < 1 || index > static_cast<int>(layout.size())) {
            result.error = "no such option";
            return result;
        }
        const DeviceOption& option = layout[index - 1];
        if (!option.active || !option.settable) {
            result.error = " refused";
            return result;
        }
        if (const Result<void> checked = OptionText::Check(option, value); !checked) {
            result.error = checked.Error() + " refused";
            return result;
        }
        const auto number = [&](const char* name) { return values_.at(name).numbers.at(0); };
        if ((option.name == "tl-x" && value.numbers.at(0) > number("br-x")) ||
            (option.name == "tl-y" && value.numbers.at(0) > number("br-y"))) {
            result.error = "top-left beyond bottom-right";
            return result;
        }
        values_[option.name] = value;
        sets.push_back(option.name);
        result.ok = true;
        result.reloadOptions =
            option.name == "mode" || option.name == "source" || option.name == "enhance";
        return result;
    }
    OptionSetOutcome SetAutomatic(int) override { return {}; }
    OptionSetOutcome SetText(const std::string&, const std::string&) override { return {}; }
    ScanParameters Parameters() override { return {}; }
    bool IsFeeder() override { return values_.at("source").text == "ADF"; }

    std::string Text(const std::string& name) {
        const std::optional<DeviceOption> option = FindOption(name);
        const std::optional<OptionValue> value = option ? GetValue(option->index) : std::nullopt;
        return value ? OptionText::Format(*option, *value) : "-";
    }

private:
    static DeviceOption Make(std::string name, Type type) {
        DeviceOption option;
        option.name = std::move(name);
        option.type = type;
        option.size = type == Type::String ? 32 : 1;
        return option;
    }
    static DeviceOption Range(std::string name, Type type, double max) {
        DeviceOption option = Make(std::move(name), type);
        option.constraint = DeviceOption::Constraint::Range;
        option.max = max;
        return option;
    }
    static DeviceOption List(std::string name, std::vector<std::string> strings) {
        DeviceOption option = Make(std::move(name), Type::String);
        option.constraint = DeviceOption::Constraint::StringList;
        option.strings = std::move(strings);
        return option;
    }

    std::vector<DeviceOption> Layout() const {
        const bool colour = values_.at("mode").text == "Color";
        std::vector<DeviceOption> layout;
        if (colour) {
            layout.push_back(List("color-balance", {"Warm", "Cold"}));
        }
        layout.push_back(Range("resolution", Type::Int, colour ? 1200 : 600));
        DeviceOption lamp = Make("lamp", Type::Bool);
        lamp.active = values_.at("enhance").numbers.at(0) != 0;
        layout.push_back(lamp);
        const double length = values_.at("source").text == "ADF" ? 350 : 300;
        for (const auto& [name, max] : {std::pair{"tl-x", 200.0}, std::pair{"tl-y", length},
                                        std::pair{"br-x", 200.0}, std::pair{"br-y", length}}) {
            layout.push_back(Range(name, Type::Fixed, max));
        }
        layout.push_back(Make("enhance", Type::Bool));
        layout.push_back(List("mode", {"Gray", "Color"}));
        layout.push_back(List("source", {"Flatbed", "ADF"}));
        DeviceOption hours = Make("lamp-hours", Type::Int);
        hours.settable = false;
        layout.push_back(hours);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            layout[i].index = static_cast<int>(i) + 1;
        }
        return layout;
    }

    std::map<std::string, OptionValue> values_ = {
        {"color-balance", OptionValue::Text("Warm")},
        {"resolution", OptionValue::Number(75)},
        {"lamp", OptionValue::Bool(false)},
        {"tl-x", OptionValue::Number(0)},
        {"tl-y", OptionValue::Number(0)},
        {"br-x", OptionValue::Number(100)},
        {"br-y", OptionValue::Number(100)},
        {"enhance", OptionValue::Bool(false)},
        {"mode", OptionValue::Text("Gray")},
        {"source", OptionValue::Text("Flatbed")},
        {"lamp-hours", OptionValue::Number(42)},
    };
};

struct ApplyCase {
    const char* what;
    OptionTexts remembered;
    OptionTexts notSet;
    std::vector<std::pair<std::string, std::string>> after; // option, value on the device
};

class ApplyInProtocolOrder : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyInProtocolOrder, EveryValueTheDeviceCanTakeIsSetAndTheRestNamed) {
    ProtocolDevice device;
    const OptionTexts notSet = OptionSnapshot::Apply(device, GetParam().remembered);
    EXPECT_EQ(notSet, GetParam().notSet);
    for (const auto& [name, value] : GetParam().after) {
        EXPECT_EQ(device.Text(name), value) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyInProtocolOrder,
    testing::Values(
        // In the order a device with colour-balance lists them, as a file keeps them.
        ApplyCase{"all",
                  {{"color-balance", "Cold"},
                   {"resolution", "1200"},
                   {"lamp", "yes"},
                   {"tl-x", "150"},
                   {"tl-y", "10"},
                   {"br-x", "190"},
                   {"br-y", "320"},
                   {"enhance", "yes"},
                   {"mode", "Color"},
                   {"source", "ADF"},
                   {"lamp-hours", "7"},
                   {"gone", "1"}},
                  {{"lamp-hours", "7"}, {"gone", "1"}},
                  {{"color-balance", "Cold"},
                   {"resolution", "1200"},
                   {"lamp", "yes"},
                   {"tl-x", "150"},
                   {"tl-y", "10"},
                   {"br-x", "190"},
                   {"br-y", "320"},
                   {"mode", "Color"},
                   {"source", "ADF"}}},
        ApplyCase{"refused",
                  {{"resolution", "4800"}, {"mode", "Sepia"}, {"tl-x", "150"}, {"enhance", "7"}},
                  {{"mode", "Sepia"}, {"resolution", "4800"}, {"enhance", "7"}, {"tl-x", "150"}},
                  {{"resolution", "75"}, {"mode", "Gray"}, {"tl-x", "0"}, {"enhance", "no"}}}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.what); });

TEST(ApplyInProtocolOrder, SourceModeAndResolutionGoFirst) {
    ProtocolDevice device;
    OptionSnapshot::Apply(device, {{"br-y", "50"},
                                   {"resolution", "300"},
                                   {"enhance", "yes"},
                                   {"mode", "Color"},
                                   {"source", "ADF"},
                                   {"tl-x", "5"}});
    EXPECT_EQ(device.sets, (std::vector<std::string>{"source", "mode", "resolution", "enhance",
                                                     "tl-x", "br-y"}));
}

// The library on test:0 with its settings remembered in a real file.
class RememberedSettings : public testing::Test {
protected:
    void Remember(TestScanner& scanner, bool applies = true, bool stores = true) {
        scanner.library.RememberSettings(
            &file_, [applies] { return applies; }, [stores] { return stores; });
    }
    // Opens the scanner with the settings the window closed with last time, and the window's
    // state when it opens.
    ScannerWindowState OpenAndShow(TestScanner& scanner) {
        EXPECT_EQ(scanner.library.OpenSource(), 1) << scanner.library.SourceError();
        scanner.windows.scanAnswers.clear();
        EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u); // the window opens, and closes
        return scanner.windows.waitStates.empty() ? ScannerWindowState{}
                                                  : scanner.windows.waitStates.back();
    }
    std::string Text(TestScanner& scanner, const char* option) {
        return scanner.library.OptionText(option).value_or("-");
    }

    TempDir folder_;
    ScannerSettingsFile file_{folder_.File("vellory-scanners")};
};

const OptionSettings kChanged = {{"source", "Automatic Document Feeder"},
                                 {"mode", "Color"},
                                 {"resolution", "300"},
                                 {"tl-x", "10"},
                                 {"br-y", "70"}};

TEST_F(RememberedSettings, TheValuesAWindowClosedWithAreBackAtTheNextOpeningWhereTheRuleSaysSo) {
    struct Case {
        bool applies;
        bool stores;
        bool back;
    };
    for (const Case& c :
         {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "applies " << c.applies << ", stores " << c.stores);
        file_.Forget();
        std::map<std::string, std::string> defaults;
        {
            TestScanner scanner;
            Remember(scanner, c.applies, c.stores);
            ASSERT_EQ(scanner.library.OpenSource(), 1);
            for (const auto& [name, value] : kChanged) {
                defaults[name] = Text(scanner, name.c_str());
            }
            scanner.Open(kChanged);
            scanner.windows.beforeScanAnswer.push_back(
                [](ScannerDevice& device) { EXPECT_TRUE(device.SetText("tl-y", "20").ok); });
            EXPECT_EQ(scanner.library.AcquireImage(nullptr), 0u); // set in the window, closed
        }
        // A new library: SANE starts afresh and the test backend with its own values.
        TestScanner scanner;
        Remember(scanner, c.applies, c.stores);
        const ScannerWindowState state = OpenAndShow(scanner);
        EXPECT_EQ(state.settingsNote, "");
        for (const auto& [name, value] : kChanged) {
            EXPECT_EQ(Text(scanner, name.c_str()), c.back ? value : defaults[name]) << name;
        }
        EXPECT_EQ(Text(scanner, "tl-y"), c.back ? "20" : "0");
    }
}

TEST_F(RememberedSettings, AValueTheScannerRefusesIsLeftOutAndTheWindowSaysSo) {
    // Edited by hand: the test device goes up to 1200 dpi.
    ASSERT_TRUE(WriteFileText(folder_.File("vellory-scanners"), "[test:0]\n"
                                                                "option.mode=Color\n"
                                                                "option.resolution=4800\n"));
    TestScanner scanner;
    Remember(scanner);
    const ScannerWindowState state = OpenAndShow(scanner);
    EXPECT_EQ(state.settingsNote, "The remembered resolution 4800 was not accepted by this "
                                  "scanner; its own value is used.");
    EXPECT_EQ(Text(scanner, "mode"), "Color");
    EXPECT_NE(Text(scanner, "resolution"), "4800");
    // Said once: the window of the next batch has nothing to say.
    scanner.library.CloseSource();
    EXPECT_EQ(OpenAndShow(scanner).settingsNote, "");
}

TEST_F(RememberedSettings, DefaultsAreTheValuesOfTheFirstOpeningThoughTheBackendKeepsTheLast) {
    TestScanner scanner;
    ASSERT_EQ(scanner.library.OpenSource(), 1);
    const std::string mode = Text(scanner, "mode");
    const std::string resolution = Text(scanner, "resolution");
    const std::string brY = Text(scanner, "br-y");
    scanner.Open(kChanged);
    // The test backend opens again with the values it had: they are not its defaults.
    scanner.library.CloseSource();
    ASSERT_EQ(scanner.library.OpenSource(), 1);
    ASSERT_EQ(Text(scanner, "mode"), "Color");

    const OptionSetOutcome restored = scanner.library.Device()->RestoreDefaults();
    EXPECT_TRUE(restored.ok) << restored.error;
    EXPECT_TRUE(restored.reloadOptions);
    EXPECT_EQ(Text(scanner, "source"), "Flatbed");
    EXPECT_EQ(Text(scanner, "mode"), mode);
    EXPECT_EQ(Text(scanner, "resolution"), resolution);
    EXPECT_EQ(Text(scanner, "br-y"), brY);
}

// Windows without a Defaults button (vellory-scan's) never have the device's own values read:
// over a network each is a round trip.
TEST_F(RememberedSettings, WindowsWithoutDefaultsNeverHaveTheScannersOwnValuesRead) {
    TestScanner scanner;
    scanner.windows.offersDefaults = false;
    scanner.Open(kChanged);
    const OptionSetOutcome restored = scanner.library.Device()->RestoreDefaults();
    EXPECT_FALSE(restored.ok);
    EXPECT_EQ(Text(scanner, "mode"), "Color");
}

// Through saned the net backend refuses every option call after a reload until the descriptors
// are fetched again, and an option that colour brings is not there before.
TEST_F(RememberedSettings, AModeThatChangesTheOptionsThenWhatItBringsThroughTheServer) {
    SanedServer server;
    ASSERT_TRUE(server.Running()) << server.Log();
    DeviceInfo device;
    device.name = server.Device();
    // As a window saved them: in the device's order, three-pass before the resolution.
    file_.Save(device, {{"mode", "Color"},
                        {"three-pass", "yes"},
                        {"three-pass-order", "GBR"},
                        {"resolution", "150"},
                        {"br-x", "50"}});
    TestScanner scanner;
    scanner.library.UseDevice(server.Device());
    Remember(scanner);
    const ScannerWindowState state = OpenAndShow(scanner);
    EXPECT_EQ(state.settingsNote, "");
    EXPECT_EQ(Text(scanner, "mode"), "Color");
    EXPECT_EQ(Text(scanner, "three-pass"), "yes");
    EXPECT_EQ(Text(scanner, "three-pass-order"), "GBR");
    EXPECT_EQ(Text(scanner, "resolution"), "150");
    EXPECT_EQ(Text(scanner, "br-x"), "50");
}

} // namespace
} // namespace vellory::test
