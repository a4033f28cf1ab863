// The saved choice of source: its file is replaced whole, also when programs save at once.
#include "sane/SavedSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace vellory::test {
namespace {

namespace fs = std::filesystem;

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
                allSaved[s] = SavedSource::Save(names[s]) && allSaved[s];
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    EXPECT_TRUE(allSaved[0]);
    EXPECT_TRUE(allSaved[1]);
    const std::string saved = SavedSource::Load();
    EXPECT_TRUE(saved == names[0] || saved == names[1]) << saved;
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"vellory-source"});
}

TEST_F(SavedSourceFile, AFailedSaveLeavesNoTemporaryBehind) {
    // A folder with a file in it where the saved choice belongs: the rename fails.
    fs::create_directories(SavedSource::Path());
    std::ofstream(SavedSource::Path() + "/keep") << "x";
    EXPECT_FALSE(SavedSource::Save("test:0"));
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"vellory-source"});
}

} // namespace
} // namespace vellory::test
