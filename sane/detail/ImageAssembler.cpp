#include "sane/detail/ImageAssembler.h"

#include "sane/detail/SampleConversion.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace vellory {

namespace {

long long BytesFor(long long pixels, long long bitsPerPixel) {
    return (pixels * bitsPerPixel + 7) / 8;
}

bool IsColour(ScanParameters::Format format) {
    return format == ScanParameters::Format::Red || format == ScanParameters::Format::Green ||
           format == ScanParameters::Format::Blue;
}

constexpr const char* kColourNames[] = {"red", "green", "blue"};

int Channel(ScanParameters::Format format) {
    switch (format) {
    case ScanParameters::Format::Green:
        return 1;
    case ScanParameters::Format::Blue:
        return 2;
    default:
        return 0;
    }
}

bool GetBit(const std::uint8_t* bytes, long long bit) {
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

void SetBit(std::uint8_t* bytes, long long bit, bool value) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    bytes[bit / 8] = value ? (bytes[bit / 8] | mask) : (bytes[bit / 8] & ~mask);
}

// Copies the pixel of `row` at each of `columns` into `out`, pixel after pixel.
template <std::size_t Bytes>
void SamplePixels(std::uint8_t* out, const std::uint8_t* row,
                  const std::vector<std::size_t>& columns) {
    for (const std::size_t column : columns) {
        std::memcpy(out, row + column * Bytes, Bytes);
        out += Bytes;
    }
}

} // namespace

ImageAssembler::ImageAssembler(std::unique_ptr<AcquiredImage> memory,
                               std::shared_ptr<PageStream> stream, bool picture)
    : image_(memory ? std::move(memory) : std::make_unique<AcquiredImage>()),
      stream_(std::move(stream)), wantsPicture_(picture) {
    auto data = std::move(image_->data);
    // A streamed page's picture memory is filled again too: the pages of a feeder run then map
    // and fault in none of it afresh.
    PageBuffer pictureData = image_->picture ? std::move(image_->picture->data) : PageBuffer();
    *image_ = AcquiredImage();
    image_->data = std::move(data);
    image_->data.Clear();
    pictureMemory_ = std::move(pictureData);
}

Result<void> ImageAssembler::BeginFrame(const ScanParameters& p) {
    using Format = ScanParameters::Format;
    if (p.format == Format::Other) {
        return Failure{"The scanner sends an image format that Vellory cannot read."};
    }
    // Any depth is stored, so that the batch sees the image's real bits per pixel and refuses
    // the forms it cannot write; the bound keeps three samples' bits within an int.
    if (p.pixelsPerLine <= 0 || p.bytesPerLine <= 0 || p.depth <= 0 || p.depth > INT_MAX / 3) {
        return Failure{"The scanner reported an impossible image size."};
    }
    const long long samplesPerPixel = p.format == Format::Rgb ? 3 : 1;
    if (p.bytesPerLine < BytesFor(p.pixelsPerLine, samplesPerPixel * p.depth)) {
        return Failure{"The scanner's lines are shorter than their pixels need."};
    }

    if (!started_) {
        started_ = true;
        threePass_ = IsColour(p.format);
        sampleDepth_ = p.depth;
        image_->width = p.pixelsPerLine;
        image_->depth = (p.format == Format::Gray ? 1 : 3) * p.depth;
        const long long lineBytes = BytesFor(image_->width, image_->depth);
        const long long rowBytes = (lineBytes + 3) / 4 * 4;
        if (rowBytes > INT_MAX / 2) {
            return Failure{"The scanner's lines are too long."};
        }
        image_->lineBytes = static_cast<int>(lineBytes);
        image_->rowBytes = static_cast<int>(rowBytes);
        if (stream_ && !threePass_) {
            ImageInfo form;
            form.width = image_->width;
            form.height = p.lines > 0 ? p.lines : -1;
            form.depth = image_->depth;
            form.rowBytes = image_->rowBytes;
            streaming_ = stream_->Begin(form);
        }
        if (streaming_) {
            // The page's rows go to its file: an earlier page's memory is not needed.
            image_->data.Release();
            row_.resize(static_cast<std::size_t>(rowBytes));
            if (wantsPicture_) {
                BeginPicture(p.lines);
            }
        } else if (p.lines > 0) {
            const std::size_t pageBytes =
                static_cast<std::size_t>(p.lines) * static_cast<std::size_t>(rowBytes);
            if (image_->data.Capacity() / 2 > pageBytes) {
                // An earlier page's buffer more than twice this one's size goes, so that the
                // library keeps about one page.
                image_->data.Release();
            }
            image_->data.Reserve(pageBytes);
        }
    } else if (!threePass_ || !IsColour(p.format) || p.pixelsPerLine != image_->width ||
               p.depth != sampleDepth_) {
        return Failure{"The scanner changed the image format between the frames of a page."};
    }
    if (threePass_) {
        const unsigned channel = 1u << Channel(p.format);
        if (channels_ & channel) {
            return Failure{std::string("The scanner sent the ") + kColourNames[Channel(p.format)] +
                           " frame of a colour page twice."};
        }
        channels_ |= channel;
    }
    frame_ = p;
    rowsInFrame_ = 0;
    asSent_ = !threePass_ && !streaming_ && p.bytesPerLine == image_->rowBytes &&
              image_->lineBytes == image_->rowBytes &&
              !(p.depth == 1 && p.format == Format::Gray) &&
              !(p.depth == 16 && std::endian::native != std::endian::little);
    pending_.clear();
    pending_.reserve(static_cast<std::size_t>(p.bytesPerLine));
    return {};
}

void ImageAssembler::Add(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t lineLength = static_cast<std::size_t>(frame_.bytesPerLine);
    if (asSent_) {
        const std::size_t filled = image_->data.Size();
        image_->data.Resize(filled + count);
        std::memcpy(image_->data.Data() + filled, bytes, count);
        rowsInFrame_ = static_cast<int>(image_->data.Size() / lineLength);
        return;
    }
    while (count > 0) {
        if (pending_.empty() && count >= lineLength) {
            StoreLine(bytes);
            bytes += lineLength;
            count -= lineLength;
            continue;
        }
        const std::size_t take = std::min(lineLength - pending_.size(), count);
        pending_.insert(pending_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (pending_.size() == lineLength) {
            StoreLine(pending_.data());
            pending_.clear();
        }
    }
}

std::span<std::uint8_t> ImageAssembler::Room(std::size_t size) {
    auto& data = image_->data;
    if (!asSent_ || data.Capacity() - data.Size() < size) {
        return {};
    }
    roomStart_ = data.Size();
    data.Resize(roomStart_ + size);
    return {data.Data() + roomStart_, size};
}

void ImageAssembler::Placed(std::size_t count) {
    image_->data.Resize(roomStart_ + count);
    rowsInFrame_ =
        static_cast<int>(image_->data.Size() / static_cast<std::size_t>(frame_.bytesPerLine));
}

void ImageAssembler::EndFrame() {
    pending_.clear();
    if (threePass_) {
        rowsOfAllFrames_ =
            rowsOfAllFrames_ < 0 ? rowsInFrame_ : std::min(rowsOfAllFrames_, rowsInFrame_);
    }
}

void ImageAssembler::ConvertLine(std::uint8_t* out, const std::uint8_t* line) const {
    using Format = ScanParameters::Format;
    const std::size_t rowBytes = static_cast<std::size_t>(image_->rowBytes);
    const std::size_t lineBytes = static_cast<std::size_t>(image_->lineBytes);
    const std::size_t width = static_cast<std::size_t>(image_->width);
    const std::size_t samples = width * (frame_.format == Format::Rgb ? 3 : 1);
    if (frame_.depth == 16) {
        CopySamples16(out, 2, line, samples, std::endian::native);
    } else if (frame_.depth == 1 && frame_.format == Format::Gray) {
        // SANE's set bit is black; the file's 0 is black.
        InvertBits(out, line, lineBytes);
        if (width % 8 != 0) {
            // Bits past the last pixel are 0, whatever the device sent there.
            out[lineBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        }
    } else {
        // 8 bits, and the forms the batch refuses (colour at 1 bit, other depths), which keep
        // the device's bytes.
        std::memcpy(out, line, lineBytes);
    }
    std::memset(out + lineBytes, 0, rowBytes - lineBytes);
}

void ImageAssembler::StoreLine(const std::uint8_t* line) {
    if (streaming_) {
        ConvertLine(row_.data(), line);
        if (picture_) {
            SampleIntoPicture(rowsInFrame_);
        }
        ++rowsInFrame_;
        stream_->Row(row_.data());
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image_->rowBytes);
    const std::size_t row = static_cast<std::size_t>(rowsInFrame_);
    bool newRow = false;
    if (row * rowBytes >= image_->data.Size()) {
        if (threePass_ && rowsOfAllFrames_ >= 0) {
            return; // a later colour frame longer than the first: its extra lines have no row
        }
        // Not zeroed here: every byte of the new row is written below.
        image_->data.Resize((row + 1) * rowBytes);
        newRow = true;
    }
    ++rowsInFrame_;
    std::uint8_t* out = image_->data.Data() + row * rowBytes;
    const std::size_t width = static_cast<std::size_t>(image_->width);

    if (!threePass_) {
        ConvertLine(out, line);
        return;
    }

    if (newRow) {
        // Each colour frame fills only its own samples (or bits) of the row.
        std::memset(out, 0, rowBytes);
    }
    const std::size_t channel = static_cast<std::size_t>(Channel(frame_.format));
    if (frame_.depth == 8) {
        for (std::size_t x = 0; x < width; ++x) {
            out[3 * x + channel] = line[x];
        }
    } else if (frame_.depth == 16) {
        CopySamples16(out + 2 * channel, 6, line, width, std::endian::native);
    } else if (frame_.depth % 8 == 0) {
        // Whole bytes a sample, kept as the device sends them: the batch refuses such images.
        const std::size_t sample = static_cast<std::size_t>(frame_.depth / 8);
        for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(out + (3 * x + channel) * sample, line + x * sample, sample);
        }
    } else {
        const long long depth = frame_.depth;
        for (std::size_t x = 0; x < width; ++x) {
            for (long long b = 0; b < depth; ++b) {
                const long long pixel = static_cast<long long>(x);
                SetBit(out, (3 * pixel + static_cast<long long>(channel)) * depth + b,
                       GetBit(line, pixel * depth + b));
            }
        }
    }
}

void ImageAssembler::BeginPicture(int announcedRows) {
    const int width = image_->width;
    const double side = AcquiredImage::kPictureSide;
    const double scale =
        std::min({1.0, side / width, announcedRows > 0 ? side / announcedRows : 1.0});
    picture_ = std::make_unique<AcquiredImage>();
    picture_->data = std::move(pictureMemory_);
    picture_->data.Clear();
    picture_->width = std::max(1, static_cast<int>(width * scale));
    picture_->depth = image_->depth;
    picture_->lineBytes = static_cast<int>(BytesFor(picture_->width, picture_->depth));
    picture_->rowBytes = (picture_->lineBytes + 3) / 4 * 4;
    // Each picture row samples the page's row as the window's scaling would: over the announced
    // height, or, where it is not known, one row for as many as a column stands for.
    announcedRows_ = announcedRows > 0 ? announcedRows : 0;
    pictureRows_ = announcedRows_ > 0 ? std::max(1, static_cast<int>(announcedRows_ * scale)) : 0;
    if (pictureRows_ > 0) {
        picture_->data.Reserve(static_cast<std::size_t>(pictureRows_) *
                               static_cast<std::size_t>(picture_->rowBytes));
    }
    rowStep_ = std::max(1, width / picture_->width);
    // The page's column each picture column samples, worked out once for every row.
    pictureColumns_.resize(static_cast<std::size_t>(picture_->width));
    for (std::size_t x = 0; x < pictureColumns_.size(); ++x) {
        pictureColumns_[x] = static_cast<std::size_t>(
            std::min<long long>(width - 1, static_cast<long long>(x) * width / picture_->width));
    }
}

void ImageAssembler::SampleIntoPicture(int row) {
    AcquiredImage& picture = *picture_;
    const auto sampled = [&](int pictureRow) {
        return announcedRows_ > 0
                   ? static_cast<long long>(pictureRow) * announcedRows_ / pictureRows_
                   : static_cast<long long>(pictureRow) * rowStep_;
    };
    const std::size_t rowBytes = static_cast<std::size_t>(picture.rowBytes);
    const int depth = picture.depth;
    while ((pictureRows_ == 0 || picture.height < pictureRows_) && sampled(picture.height) == row) {
        picture.data.Resize((static_cast<std::size_t>(picture.height) + 1) * rowBytes);
        std::uint8_t* out =
            picture.data.Data() + static_cast<std::size_t>(picture.height) * rowBytes;
        std::memset(out, 0, rowBytes);
        // The sample sizes of the file's forms get copies of a fixed size, which the compiler
        // makes single moves: this runs for every pixel of the picture, on the reading thread.
        switch (depth) {
        case 8:
            SamplePixels<1>(out, row_.data(), pictureColumns_);
            break;
        case 16:
            SamplePixels<2>(out, row_.data(), pictureColumns_);
            break;
        case 24:
            SamplePixels<3>(out, row_.data(), pictureColumns_);
            break;
        case 48:
            SamplePixels<6>(out, row_.data(), pictureColumns_);
            break;
        default:
            if (depth % 8 == 0) {
                const std::size_t bytes = static_cast<std::size_t>(depth / 8);
                for (std::size_t x = 0; x < pictureColumns_.size(); ++x) {
                    std::memcpy(out + x * bytes, row_.data() + pictureColumns_[x] * bytes, bytes);
                }
                break;
            }
            for (std::size_t x = 0; x < pictureColumns_.size(); ++x) {
                SetBit(out, static_cast<long long>(x) * depth,
                       GetBit(row_.data(), static_cast<long long>(pictureColumns_[x]) * depth));
            }
        }
        ++picture.height;
    }
}

Result<std::unique_ptr<AcquiredImage>> ImageAssembler::Finish() {
    const int rows = threePass_ ? std::max(rowsOfAllFrames_, 0) : rowsInFrame_;
    if (!started_ || rows <= 0) {
        return Failure{"The scanner sent no image."};
    }
    if (threePass_ && channels_ != 0b111) {
        // A missing colour would be a channel of zeros in a page that looks whole.
        std::string missing;
        int count = 0;
        for (int channel = 0; channel < 3; ++channel) {
            if (!(channels_ & (1u << channel))) {
                missing += std::string(count++ > 0 ? " and " : "") + kColourNames[channel];
            }
        }
        return Failure{"The scanner ended a colour page without its " + missing +
                       (count > 1 ? " frames." : " frame.")};
    }
    image_->height = rows;
    if (streaming_) {
        stream_->End(rows);
        image_->stream = stream_;
        image_->picture = std::move(picture_);
        return std::move(image_);
    }
    image_->data.Resize(static_cast<std::size_t>(rows) *
                        static_cast<std::size_t>(image_->rowBytes));
    // Fewer rows than announced, or an earlier page's larger buffer filled by a page of unknown
    // height: the held image takes no more than about its own size.
    image_->data.ShrinkIfOversized();
    return std::move(image_);
}

} // namespace vellory
