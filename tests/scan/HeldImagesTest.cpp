/*
 * Checks the table that owns held images and reaches them by handle. The fixture puts counting
 * images into the table and keeps plain pointers to them, so a test can compare what a read copied
 * with what the image itself would produce. The shared counter tells whether a call got as far as
 * an image or was turned away by the table. The tests cover the life of a handle, the queries,
 * successful reads and refused ones.
 */
#include "scan/HeldImages.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace vellory {
namespace {

// An image whose row r is bytes r*16+i, counting how often it was asked. Its RGB rows differ
// from its plain ones, so a test sees which of the two a read reached; it has no plain form at
// depth 24 (as a DIB source's image has not), so that refusal of its own is seen too.
class CountingImage : public HeldImage {
public:
    // The counter belongs to the caller and must outlive the calls to the image; all images of a
    // fixture add to the same one.
    explicit CountingImage(Info info, int* copies) : info_(info), copies_(copies) {}

    Info Describe() const override { return info_; }
    bool CopyRow(int row, std::uint8_t* buffer) const override {
        // Counted before the refusal below, so a refused copy still shows that the image was
        // reached.
        ++*copies_;
        if (info_.depth == 24) {
            return false;
        }
        Fill(row, 0, buffer);
        return true;
    }
    bool CopyRowRGB(int row, std::uint8_t* buffer) const override {
        ++*copies_;
        Fill(row, 0x80, buffer);
        return true;
    }

    // The bytes a row really fills, which can be fewer than rowBytes: kGrey has 5 pixels of 8
    // bits, so (40 + 7) / 8 = 5, while its rowBytes is 8.
    std::size_t LineBytes() const {
        return (static_cast<std::size_t>(info_.width) * info_.depth + 7) / 8;
    }
    // The expected row, made by the same Fill as the copies: mark 0 for the plain form, 0x80 for
    // RGB.
    std::vector<std::uint8_t> Row(int row, std::uint8_t mark) const {
        std::vector<std::uint8_t> bytes(LineBytes());
        Fill(row, mark, bytes.data());
        return bytes;
    }

private:
    void Fill(int row, std::uint8_t mark, std::uint8_t* buffer) const {
        for (std::size_t i = 0; i < LineBytes(); ++i) {
            // The mask keeps the top bit free for the mark, so plain and RGB bytes can't be equal.
            // Row 2 of kGrey is 0x20 to 0x24; row 3 of kColour starts at 48 = 0x30 and becomes
            // 0xB0 to 0xB5.
            buffer[i] = static_cast<std::uint8_t>(mark | ((row * 16 + i) & 0x7f));
        }
    }

    Info info_;
    int* copies_;
};

// In order: x and y resolution, width, height, depth, rowBytes. The two resolutions differ, so a
// query that mixed them up would be noticed.
constexpr HeldImage::Info kGrey{300.5, 150.0, 5, 3, 8, 8};
constexpr HeldImage::Info kColour{600.0, 600.0, 2, 4, 24, 8};
// Rows bottom-up as some libraries report them: the magnitude counts the rows.
constexpr HeldImage::Info kUpsideDown{200.0, 200.0, 4, -2, 16, 8};

class HeldImagesTest : public testing::Test {
protected:
    // The plain pointer is noted before ownership moves to the table. There is one entry for each
    // depth, so a second image of the same depth replaces the first, and an entry must not be
    // followed once its image is freed.
    ImageHandle Hold(HeldImage::Info info) {
        auto image = std::make_unique<CountingImage>(info, &copies_);
        images_[info.depth] = image.get();
        return table_.Hold(std::move(image));
    }

    HeldImages table_;
    std::map<int, const CountingImage*> images_; // by depth, while held
    int copies_ = 0;
};

TEST_F(HeldImagesTest, HandlesCountFromOneAndAFreedOneNamesNothingAgain) {
    EXPECT_TRUE(table_.Empty());
    EXPECT_EQ(table_.NextHandle(), 1u);
    const ImageHandle grey = Hold(kGrey);
    EXPECT_EQ(grey, 1u);
    EXPECT_EQ(table_.NextHandle(), 2u);
    const ImageHandle colour = Hold(kColour);
    EXPECT_EQ(colour, 2u);
    EXPECT_TRUE(table_.Holds(grey) && table_.Holds(colour));
    EXPECT_FALSE(table_.Holds(0));

    EXPECT_EQ(table_.FreeImage(grey), 1);
    EXPECT_FALSE(table_.Holds(grey));
    EXPECT_TRUE(table_.Holds(colour));
    // Held after a free, when a table that reused its slots could give the old number out again.
    const ImageHandle next = Hold(kUpsideDown);
    EXPECT_NE(next, grey);
    EXPECT_NE(next, colour);
    EXPECT_NE(next, 0u);
    EXPECT_FALSE(table_.Holds(grey)) << "a new image must not revive a freed handle";

    table_.Clear();
    EXPECT_TRUE(table_.Empty());
    // Clear ends every handle, both the one freed earlier and the two still held.
    for (const ImageHandle gone : {grey, colour, next}) {
        EXPECT_EQ(table_.LockImage(gone), 0) << gone;
        EXPECT_EQ(table_.FreeImage(gone), 0) << gone;
    }
}

TEST_F(HeldImagesTest, QueriesGiveTheImagesInfoAsItDescribedIt) {
    const ImageHandle grey = Hold(kGrey);
    const ImageHandle upsideDown = Hold(kUpsideDown);
    EXPECT_EQ(table_.LockImage(grey), 1);
    EXPECT_EQ(table_.QueryXResolution(grey), 300.5);
    EXPECT_EQ(table_.QueryYResolution(grey), 150.0);
    EXPECT_EQ(table_.QueryWidth(grey), 5);
    EXPECT_EQ(table_.QueryHeight(grey), 3);
    EXPECT_EQ(table_.QueryDepth(grey), 8);
    EXPECT_EQ(table_.QueryRowBytes(grey), 8);
    // The query passes on the negative height as it is; only the row check goes by its magnitude.
    EXPECT_EQ(table_.QueryHeight(upsideDown), -2);
    EXPECT_EQ(table_.QueryDepth(upsideDown), 16);
    EXPECT_EQ(table_.UnlockImage(grey), 1);
    // Unlocked, it is still held until it is freed.
    EXPECT_EQ(table_.QueryWidth(grey), 5);
    EXPECT_EQ(table_.FreeImage(grey), 1);
    EXPECT_EQ(table_.FreeImage(grey), 0);
}

TEST_F(HeldImagesTest, ReadsCopyTheImagesOwnRowOfItsOwnForm) {
    const ImageHandle grey = Hold(kGrey);
    const ImageHandle colour = Hold(kColour);
    const ImageHandle upsideDown = Hold(kUpsideDown);
    // Just the 5 bytes of the line, without the padding counted in rowBytes.
    std::vector<std::uint8_t> buffer(images_[8]->LineBytes());
    EXPECT_EQ(table_.ReadRow(grey, 2, buffer.data()), 1);
    EXPECT_EQ(buffer, images_[8]->Row(2, 0));

    buffer.assign(images_[24]->LineBytes(), 0);
    EXPECT_EQ(table_.ReadRowRGB(colour, 3, buffer.data()), 1);
    EXPECT_EQ(buffer, images_[24]->Row(3, 0x80));

    buffer.assign(images_[16]->LineBytes(), 0);
    // Height -2 means two rows, so row 1 is the last valid one.
    EXPECT_EQ(table_.ReadRow(upsideDown, 1, buffer.data()), 1);
    EXPECT_EQ(buffer, images_[16]->Row(1, 0));
}

// Every refused call answers 0, leaves the buffer as it was, and never reaches an image.
TEST_F(HeldImagesTest, RefusedReadsWriteNothing) {
    // Freed before the others are held, so this handle has to stay dead while later images come
    // in. The second kGrey also replaces its pointer in images_.
    const ImageHandle freed = Hold(kGrey);
    ASSERT_EQ(table_.FreeImage(freed), 1);
    const ImageHandle grey = Hold(kGrey);
    const ImageHandle colour = Hold(kColour);
    const ImageHandle upsideDown = Hold(kUpsideDown);

    // Longer than any line here, the longest being 8 bytes, so a read wrongly let through would
    // still land inside the buffer and show as a change.
    std::vector<std::uint8_t> buffer(64, 0x5A);
    const std::vector<std::uint8_t> untouched = buffer;
    std::uint8_t* const into = buffer.data();
    struct Call {
        const char* what;
        int result;
    };
    // All the calls run, in order, while this array is built; the loop afterwards only looks at
    // the results. The rows past the end are the first invalid ones: 3 of 3 rows, 2 of 2 bottom-up
    // rows, 4 of 4 colour rows.
    const Call calls[] = {
        {"handle 0", table_.ReadRow(0, 0, into)},
        {"freed handle", table_.ReadRow(freed, 0, into)},
        {"unknown handle", table_.ReadRow(upsideDown + 100, 0, into)},
        {"row -1", table_.ReadRow(grey, -1, into)},
        {"row past the end", table_.ReadRow(grey, 3, into)},
        {"row past the end of bottom-up rows", table_.ReadRow(upsideDown, 2, into)},
        {"no buffer", table_.ReadRow(grey, 0, nullptr)},
        {"RGB of an 8-bit image", table_.ReadRowRGB(grey, 0, into)},
        {"RGB of a 16-bit image", table_.ReadRowRGB(upsideDown, 0, into)},
        {"RGB of a freed handle", table_.ReadRowRGB(freed, 0, into)},
        {"RGB of handle 0", table_.ReadRowRGB(0, 0, into)},
        {"RGB past the end", table_.ReadRowRGB(colour, 4, into)},
        {"RGB without a buffer", table_.ReadRowRGB(colour, 0, nullptr)},
    };
    for (const Call& call : calls) {
        EXPECT_EQ(call.result, 0) << call.what;
        EXPECT_EQ(buffer, untouched) << call.what;
    }
    // Has to come before the 24-bit ReadRow below, which does reach its image and raises the count
    // to 1.
    EXPECT_EQ(copies_, 0);
    // ImageHandle{0} gives both elements the same type, which the braced list needs.
    for (const ImageHandle bad : {ImageHandle{0}, freed}) {
        EXPECT_EQ(table_.QueryXResolution(bad), 0) << bad;
        EXPECT_EQ(table_.QueryYResolution(bad), 0) << bad;
        EXPECT_EQ(table_.QueryWidth(bad), 0) << bad;
        EXPECT_EQ(table_.QueryHeight(bad), 0) << bad;
        EXPECT_EQ(table_.QueryDepth(bad), 0) << bad;
        EXPECT_EQ(table_.QueryRowBytes(bad), 0) << bad;
        EXPECT_EQ(table_.LockImage(bad), 0) << bad;
        EXPECT_EQ(table_.UnlockImage(bad), 0) << bad;
        EXPECT_EQ(table_.FreeImage(bad), 0) << bad;
    }
    // The image's own refusal (no plain form of a 24-bit row here) is the call's answer.
    EXPECT_EQ(table_.ReadRow(colour, 0, into), 0);
    // The 0 above came from the image and not from the table's own checks.
    EXPECT_EQ(copies_, 1);
}

} // namespace
} // namespace vellory
