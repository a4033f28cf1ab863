// The saved choice of source: its file is replaced whole, also when programs save at once.
#include "sane/SavedSource.h"

#include "tests/support/Child.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

DeviceInfo Named(const std::string& name) {
    DeviceInfo device;
    device.name = name;
    return device;
}

class SavedSourceFile : public testing::Test {
protected:
    void SetUp() override { fs::remove_all(Folder()); }
    void TearDown() override { fs::remove_all(Folder()); }

    static fs::path Folder() { return fs::path(SavedSource::Path()).parent_path(); }
    static std::vector<std::string> FilesInFolder() {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// Each saver has its own temporary: with a shared one, one saver's rename takes the other's
// file away or renames a half-written name.
TEST_F(SavedSourceFile, SaversAtTheSameTimeEachReplaceTheFileWhole) {
    const std::string names[] = {"test:0", "genesys:libusb:001:004"};
    bool allSaved[2] = {true, true};
    std::vector<std::thread> savers;
    for (int s = 0; s < 2; ++s) {
        savers.emplace_back([&, s] {
            for (int i = 0; i < 200; ++i) {
                allSaved[s] = SavedSource::Save(Named(names[s])) && allSaved[s];
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    EXPECT_TRUE(allSaved[0]);
    EXPECT_TRUE(allSaved[1]);
    const std::string saved = SavedSource::Load().ValueOr("");
    EXPECT_TRUE(saved == names[0] || saved == names[1]) << saved;
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"vellory-source"});
}

TEST_F(SavedSourceFile, AFailedSaveLeavesNoTemporaryBehind) {
    // A folder with a file in it where the saved choice belongs: the rename fails.
    fs::create_directories(SavedSource::Path());
    std::ofstream(SavedSource::Path() + "/keep") << "x";
    EXPECT_FALSE(SavedSource::Save(Named("test:0")));
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"vellory-source"});
}

// Case 11: a FIFO at the file's place used to hang both programs in a blocking open. The file is
// opened without blocking, and anything but a regular file is neither read nor replaced.
TEST_F(SavedSourceFile, FifoInPlaceOfTheFileNeitherHangsNorIsReplaced) {
    fs::create_directories(Folder());
    ASSERT_EQ(::mkfifo(SavedSource::Path().c_str(), 0600), 0);

    const ChildEnd end = InChild(
        [] {
            // Loaded before the save, which would replace a FIFO on the old code.
            const std::string loaded = SavedSource::Load().ValueOr("");
            const bool saved = static_cast<bool>(SavedSource::Save(Named("test:0")));
            return "[" + loaded + "] " + (saved ? "saved" : "refused");
        },
        std::chrono::seconds(10));

    EXPECT_FALSE(end.timedOut) << "the saved source hung on a FIFO";
    EXPECT_EQ(end.report, "[] refused");
    EXPECT_TRUE(fs::is_fifo(SavedSource::Path()));
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"vellory-source"});
}

TEST_F(SavedSourceFile, SavedNameComesBackAndANewFileIsTheUsersAlone) {
    ASSERT_TRUE(SavedSource::Save(Named("genesys:libusb:001:004")));
    EXPECT_EQ(SavedSource::Load().ValueOr(""), "genesys:libusb:001:004");
    EXPECT_EQ(fs::status(SavedSource::Path()).permissions(), fs::perms(0600));
    fs::permissions(SavedSource::Path(), fs::perms(0640));
    ASSERT_TRUE(SavedSource::Save(Named("test:1")));
    EXPECT_EQ(SavedSource::Load().ValueOr(""), "test:1");
    EXPECT_EQ(fs::status(SavedSource::Path()).permissions(), fs::perms(0640));
}

TEST_F(SavedSourceFile, KeepsTheDevicesDetailsAndReadsAFileOfTheNameAlone) {
    DeviceInfo lide = Named("genesys:libusb:001:004");
    lide.vendor = "Canon";
    lide.model = "LiDE 300";
    lide.type = "flatbed scanner";
    ASSERT_TRUE(SavedSource::Save(lide));
    const Result<DeviceInfo> saved = SavedSource::LoadDevice();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "genesys:libusb:001:004");
    EXPECT_EQ(saved->vendor + "|" + saved->model + "|" + saved->type,
              "Canon|LiDE 300|flatbed scanner");

    // As an earlier version wrote it.
    std::ofstream(SavedSource::Path(), std::ios::trunc) << "test:1\n";
    const Result<DeviceInfo> old = SavedSource::LoadDevice();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name, "test:1");
    EXPECT_EQ(old->vendor + old->model + old->type, "");
}

// Case 12: both per-user files find their folder the same way; a relative XDG_CONFIG_HOME is
// ignored, as the XDG base directory rules say.
TEST(SavedSourcePathTest, LiesBesideTheSettingsFileWhateverXdgConfigHomeHolds) {
    TempDir home;
    const ScopedEnvironment homeVariable("HOME", home.Path());
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", std::string("relative-config"));
        EXPECT_EQ(SavedSource::Path(), home.Path() + "/.config/Ostrelle/vellory-source");
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", std::string());
        EXPECT_EQ(SavedSource::Path(), home.Path() + "/.config/Ostrelle/vellory-source");
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", home.Path() + "/elsewhere");
        EXPECT_EQ(SavedSource::Path(), home.Path() + "/elsewhere/Ostrelle/vellory-source");
    }
}

} // namespace
} // namespace vellory::test
