#pragma once

#include "base/Result.h"
#include "scan/HeldImage.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>

namespace vellory::detail {

// One image a source delivered by native transfer: a packed DIB in global memory, owned (and
// kept locked) from the transfer until it is freed. Rows are served in the file's form, top row
// first, whatever the DIB's own order and palette.
class DibImage : public HeldImage {
public:
    // Takes the memory over; gives a Failure (and frees the memory) when it holds no DIB this
    // program can read: a header or rows beyond the block, a compressed DIB.
    static Result<std::unique_ptr<DibImage>> Adopt(HGLOBAL memory);
    ~DibImage() override;
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;

    // Rows counted as they are served, top first; row bytes are the DIB's stride.
    Info Describe() const override;
    // Pixels per inch from the DIB's pixels per metre, or 0 where it gives none.
    double XResolution() const { return xResolution_; }
    double YResolution() const { return yResolution_; }
    void SetResolution(double x, double y) {
        xResolution_ = x;
        yResolution_ = y;
    }

    // False for a row out of range or a depth with no file form (CopyRow: 1, 8, 16, 48;
    // CopyRowRGB: 24).
    bool CopyRow(int row, std::uint8_t* buffer) const override;
    bool CopyRowRGB(int row, std::uint8_t* buffer) const override;

private:
    DibImage(HGLOBAL memory, const std::uint8_t* bits);
    const std::uint8_t* StoredRow(int row) const;

    HGLOBAL memory_;
    const std::uint8_t* bits_;
    int width_ = 0;
    int rows_ = 0;
    int depth_ = 0;
    int stride_ = 0;
    bool topDown_ = false;
    double xResolution_ = 0;
    double yResolution_ = 0;
    // 8-bit: the grey level of each palette index. 1-bit: whether palette entry 0 is the lighter
    // one, so the bits are inverted to make 0 black.
    std::array<std::uint8_t, 256> greyOfIndex_{};
    bool invertBits_ = false;
};

} // namespace vellory::detail
