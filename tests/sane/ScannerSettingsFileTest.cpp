// Each scanner's remembered settings in their own file: what one scanner saves leaves the others'
// alone, a scanner under a new name finds its values by vendor and model, and whatever else is in
// the file (a hand edit, garbage, something that is no file) is passed over, never fatal.
#include "sane/ScannerSettingsFile.h"
#include "sane/SavedSource.h"
#include "tests/support/Child.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

DeviceInfo Device(std::string name, std::string vendor = "", std::string model = "") {
    DeviceInfo info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.model = std::move(model);
    return info;
}

class ScannerSettingsFileTest : public testing::Test {
protected:
    std::string Path() const { return folder_.File("vellory-scanners"); }

    TempDir folder_;
    ScannerSettingsFile file_{Path()};
};

TEST_F(ScannerSettingsFileTest, EachScannerGetsItsOwnValuesBackWhateverTheyHold) {
    // Names and values with everything the format has to escape.
    const std::vector<std::pair<DeviceInfo, OptionTexts>> scanners = {
        {Device("genesys:libusb:001:007", "Canon", "LiDE 300"),
         {{"source", "Flatbed"}, {"mode", "Color"}, {"resolution", "300"}, {"tl-x", "12.5"}}},
        {Device("net:[::1]:test:0", "Noname", "frontend-tester"),
         {{"mode", "Gray"}, {"string-option", "a=b [c] \\x41 back\\slash\ttab\nnew line"}}},
        {Device("odd=name\\with]brackets[", "Vendor=", "Model\n2"), {{"gamma", "1,2,3,4"}}},
        {Device("plain:0"), {{"leading", " space "}, {"empty", ""}}},
    };
    for (const auto& [device, values] : scanners) {
        file_.Save(device, values);
    }
    // One replaced: the others stay as they were.
    const OptionTexts again = {{"source", "Automatic Document Feeder"}, {"mode", "Lineart"}};
    file_.Save(scanners[0].first, again);

    ScannerSettingsFile reread(Path());
    EXPECT_EQ(reread.Load(scanners[0].first), again);
    for (std::size_t i = 1; i < scanners.size(); ++i) {
        EXPECT_EQ(reread.Load(scanners[i].first), scanners[i].second) << scanners[i].first.name;
    }
    EXPECT_EQ(reread.Load(Device("other:0")), std::nullopt);
    EXPECT_EQ(fs::status(Path()).permissions(), fs::perms(0600));
}

TEST_F(ScannerSettingsFileTest, AScannerUnderANewNameFindsItsValuesByVendorAndModel) {
    const OptionTexts older = {{"resolution", "150"}};
    const OptionTexts newer = {{"resolution", "600"}};
    file_.Save(Device("genesys:libusb:001:004", "Canon", "LiDE 300"), older);
    file_.Save(Device("genesys:libusb:001:007", "Canon", "LiDE 300"), newer);
    file_.Save(Device("genesys:libusb:001:005", "Canon", "LiDE 400"), {{"resolution", "75"}});

    // The port changed: the values saved last for that model.
    EXPECT_EQ(file_.Load(Device("genesys:libusb:001:009", "Canon", "LiDE 300")), newer);
    // A name that matches wins over a more recent section of the same model.
    EXPECT_EQ(file_.Load(Device("genesys:libusb:001:004", "Canon", "LiDE 300")), older);
    EXPECT_EQ(file_.Load(Device("genesys:libusb:001:009", "Canon", "LiDE 120")), std::nullopt);
    // Opened by name alone, without a search that tells vendor and model: nothing to go by.
    EXPECT_EQ(file_.Load(Device("genesys:libusb:001:009")), std::nullopt);

    // Saved by name alone, the section keeps the vendor and model it had, so that the next port
    // change still finds it.
    const OptionTexts byName = {{"resolution", "1200"}};
    file_.Save(Device("genesys:libusb:001:007"), byName);
    EXPECT_EQ(file_.Load(Device("genesys:libusb:001:011", "Canon", "LiDE 300")), byName);
}

// A scanner moved from port to port leaves a section under each name; long gamma tables make
// sections large. The file keeps the most recently saved ones, and always all it can read.
TEST_F(ScannerSettingsFileTest, TheMostRecentlySavedScannersAreKept) {
    struct Case {
        int scanners;
        std::size_t valueBytes;
        int kept;
    };
    // A table of 65536 16-bit entries takes up to 384 KiB as text.
    for (const Case& c : {Case{20, 10, 16}, Case{6, 384 * 1024, 2}}) {
        SCOPED_TRACE(c.valueBytes);
        file_.Forget();
        const auto device = [](int i) { return Device("genesys:libusb:001:" + std::to_string(i)); };
        const auto values = [&](int i) {
            return OptionTexts{{"gamma-table", std::string(c.valueBytes, '0' + i % 10)}};
        };
        for (int i = 0; i < c.scanners; ++i) {
            file_.Save(device(i), values(i));
        }
        for (int i = 0; i < c.scanners; ++i) {
            const bool kept = i >= c.scanners - c.kept;
            EXPECT_EQ(file_.Load(device(i)), kept ? std::optional(values(i)) : std::nullopt) << i;
        }
        EXPECT_LE(fs::file_size(Path()), 1024u * 1024u);
    }
}

TEST_F(ScannerSettingsFileTest, LinesThatDoNotReadArePassedOverOneByOne) {
    ASSERT_TRUE(WriteFileText(Path(), "option.resolution=4800\n" // before any section
                                      "garbage\n"
                                      "[test:0]\r\n" // an editor's line ends
                                      "vendor=Noname\r\n"
                                      "option.mode=Color\r\n"
                                      "option.resolution 300\n"  // no "="
                                      "option.depth=8\\q\n"      // an escape never written
                                      "option.gamma=1\\x4\n"     // half an escape
                                      "option.=empty name\n"     // no option name
                                      "colour=Red\n"             // no such key
                                      "option.resolution=150\n"  //
                                      "option.resolution=200\n"  // the later one holds
                                      "\x01\xff\xfe binary\n"    //
                                      "[unterminated\n"          // ends the section before
                                      "option.source=ADF\n"      // ... so this is in none
                                      "[]\n"                     // no name
                                      "option.source=ADF\n"      //
                                      "[bad\\escape]\n"          //
                                      "option.source=ADF\n"      //
                                      "[test:1]\n"               //
                                      "model=frontend-tester\n"  //
                                      "option.source=Flatbed")); // no final line end
    EXPECT_EQ(file_.Load(Device("test:0")),
              (OptionTexts{{"mode", "Color"}, {"resolution", "200"}}));
    EXPECT_EQ(file_.Load(Device("test:1")), (OptionTexts{{"source", "Flatbed"}}));
    // Its vendor line counted too.
    EXPECT_EQ(file_.Load(Device("test:2", "Noname", "")), file_.Load(Device("test:0")));

    // Saving one scanner rewrites the file with what could be read.
    file_.Save(Device("test:1"), {{"source", "Automatic Document Feeder"}});
    EXPECT_EQ(FileText(Path()), "# Vellory: each scanner's settings as its window last closed.\n"
                                "\n[test:0]\nvendor=Noname\nmodel=\n"
                                "option.mode=Color\noption.resolution=200\n"
                                "\n[test:1]\nvendor=\nmodel=frontend-tester\n"
                                "option.source=Automatic Document Feeder\n");
}

// A FIFO would hang a plain open, and the program with it; a folder or a FIFO in the file's
// place is neither read, replaced nor removed.
TEST_F(ScannerSettingsFileTest, AFifoOrAFolderInTheFilesPlaceIsLeftAlone) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        fs::remove_all(Path());
        ASSERT_EQ(fifo ? ::mkfifo(Path().c_str(), 0600) : ::mkdir(Path().c_str(), 0700), 0);

        const ChildEnd end = InChild(
            [this] {
                ScannerSettingsFile file(Path());
                std::string report = file.Load(Device("test:0")) ? "loaded" : "nothing";
                file.Save(Device("test:0"), {{"mode", "Color"}});
                file.Forget();
                return report + (file.Load(Device("test:0")) ? " loaded" : " nothing");
            },
            std::chrono::seconds(10));

        EXPECT_FALSE(end.timedOut) << "the scanner settings hung on a FIFO";
        EXPECT_EQ(end.report, "nothing nothing");
        EXPECT_EQ(fs::status(Path()).type(), fifo ? fs::file_type::fifo : fs::file_type::directory);
    }
}

// A file the user cannot read holds other scanners' values that a save would lose: it is left
// as it is, although the folder would let a rename replace it.
TEST_F(ScannerSettingsFileTest, AFileTheUserCannotReadIsNeverReplaced) {
    if (!CanBecomeUser()) {
        GTEST_SKIP() << "needs root to run the case as an ordinary user";
    }
    file_.Save(Device("test:0"), {{"mode", "Color"}});
    GiveToUser(folder_.Path());
    ASSERT_EQ(::chown(Path().c_str(), 0, 0), 0);
    const std::string bytes = FileText(Path());

    const ChildEnd end = InChild([this] {
        if (!BecomeUser()) {
            return std::string("cannot become the user");
        }
        ScannerSettingsFile file(Path());
        file.Save(Device("test:1"), {{"mode", "Gray"}});
        return std::string(file.Load(Device("test:0")) ? "loaded" : "nothing");
    });

    EXPECT_EQ(end.report, "nothing");
    EXPECT_EQ(FileText(Path()), bytes);
}

TEST_F(ScannerSettingsFileTest, ForgetRemovesTheFile) {
    file_.Save(Device("test:0"), {{"mode", "Color"}});
    ASSERT_TRUE(fs::exists(Path()));
    file_.Forget();
    EXPECT_FALSE(fs::exists(Path()));
    EXPECT_EQ(file_.Load(Device("test:0")), std::nullopt);
    file_.Forget(); // nothing there: nothing happens
}

TEST(ScannerSettingsFilePath, LiesBesideTheSavedSource) {
    TempDir home;
    const ScopedEnvironment config("XDG_CONFIG_HOME", home.Path());
    EXPECT_EQ(ScannerSettingsFile::DefaultPath(), home.Path() + "/Ostrelle/vellory-scanners");
    EXPECT_EQ(fs::path(ScannerSettingsFile::DefaultPath()).parent_path(),
              fs::path(SavedSource::Path()).parent_path());
    // The folder is made at the first save.
    ScannerSettingsFile file(ScannerSettingsFile::DefaultPath());
    file.Save(Device("test:0"), {{"mode", "Color"}});
    EXPECT_EQ(file.Load(Device("test:0")), (OptionTexts{{"mode", "Color"}}));
}

} // namespace
} // namespace vellory::test
