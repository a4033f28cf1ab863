/*
 * Plays a scanner session from a queue of scripted deliveries. OpenSource, AcquireImage and
 * CloseSource move state_, which SourceState reports. AcquireImage takes the next delivery and
 * puts its image into images_, which then answers the lock, query, row and free calls for that
 * handle. Calls are logged before they act, so a failed one is in the log too; row reads are
 * logged only while recordRows_ is set.
 */
#include "tests/support/FakeScannerLibrary.h"

#include "tests/support/ScriptedImage.h"

namespace vellory::test {

namespace {
std::string Call(const char* name, ImageHandle image) {
    return std::string(name) + "(" + std::to_string(image) + ")";
}
} // namespace

void FakeScannerLibrary::FillRow(ImageHandle image, int row, std::uint8_t* buffer,
                                 std::size_t bytes) {
    // xorshift seeded by image and row: no two rows of a test share their bytes.
    std::uint32_t x = (image * 0x9E3779B9u) ^ (static_cast<std::uint32_t>(row) * 0x85EBCA6Bu);
    // Xorshift never leaves zero, so a zero seed would fill the row with zeros: image 0, row 0
    // gives 0 and starts from 1 instead.
    x |= 1u;
    for (std::size_t i = 0; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        buffer[i] = static_cast<std::uint8_t>(x >> 24);
    }
}

std::vector<std::uint8_t> FakeScannerLibrary::RowContent(ImageHandle image, int row,
                                                         std::size_t bytes) {
    std::vector<std::uint8_t> content(bytes);
    FillRow(image, row, content.data(), bytes);
    return content;
}

std::size_t FakeScannerLibrary::ScanlineBytes(const Image& image) {
    // Widened before multiplying, so a large width cannot overflow int. Ten pixels of depth 1 are
    // 10 bits, (10 + 7) / 8 = 2 bytes; at depth 24 they are 240 bits, 30 bytes.
    const long long bits = static_cast<long long>(image.width) * image.depth;
    return bits <= 0 ? 0 : static_cast<std::size_t>((bits + 7) / 8);
}

std::vector<std::string> FakeScannerLibrary::CallsWithoutRows() const {
    std::vector<std::string> calls;
    for (const std::string& call : calls_) {
        // Matches at position 0 only, which drops ReadRowRGB as well but keeps QueryRowBytes.
        if (call.rfind("ReadRow", 0) != 0) {
            calls.push_back(call);
        }
    }
    return calls;
}

int FakeScannerLibrary::SelectSource(OwnerWindow owner) {
    Record("SelectSource()");
    owners_.push_back(owner);
    return 1;
}

int FakeScannerLibrary::OpenSource() {
    Record("OpenSource()");
    if (opening_ != Opening::Opens) {
        // Stays below kSourceOpen, which AcquireImage checks to tell whether the source still has
        // to open.
        state_ = kSourceManagerOpen;
        return 0;
    }
    state_ = kSourceOpen;
    return 1;
}

int FakeScannerLibrary::SetMultiTransfer(int enable) {
    Record("SetMultiTransfer(" + std::to_string(enable) + ")");
    return 1;
}

ImageHandle FakeScannerLibrary::AcquireImage(OwnerWindow owner) {
    Record("AcquireImage()");
    owners_.push_back(owner);
    // The script is left untouched here: a refused acquisition uses up no delivery.
    if (state_ < kSourceOpen && opening_ == Opening::Fails) {
        return 0;
    }
    if (script_.empty()) {
        state_ = kSourceOpen;
        return 0;
    }
    // A copy, since pop_front destroys the element it came from.
    const Delivery delivery = script_.front();
    script_.pop_front();
    state_ = delivery.windowClosed ? kSourceOpen : kTransferReady;
    // Returns before Clear, so a delivery without an image leaves the previous one held and
    // outstanding_ unchanged.
    if (delivery.noImage) {
        return 0;
    }
    // Clear does not lower outstanding_: an image the caller forgot to free still counts in
    // OutstandingImages after the next one replaces it.
    images_.Clear();
    const ImageHandle handle = images_.NextHandle();
    images_.Hold(MakeImage(handle, delivery.image));
    ++outstanding_;
    return handle;
}

std::unique_ptr<HeldImage> FakeScannerLibrary::MakeImage(ImageHandle handle,
                                                         const Image& image) const {
    return std::make_unique<ScriptedImage>(handle, image);
}

int FakeScannerLibrary::SourceState() {
    Record("SourceState()");
    return state_;
}

int FakeScannerLibrary::LockImage(ImageHandle image) {
    Record(Call("LockImage", image));
    return images_.LockImage(image);
}

double FakeScannerLibrary::QueryXResolution(ImageHandle image) {
    Record(Call("QueryXResolution", image));
    return images_.QueryXResolution(image);
}

double FakeScannerLibrary::QueryYResolution(ImageHandle image) {
    Record(Call("QueryYResolution", image));
    return images_.QueryYResolution(image);
}

int FakeScannerLibrary::QueryWidth(ImageHandle image) {
    Record(Call("QueryWidth", image));
    return images_.QueryWidth(image);
}

int FakeScannerLibrary::QueryHeight(ImageHandle image) {
    Record(Call("QueryHeight", image));
    return images_.QueryHeight(image);
}

int FakeScannerLibrary::QueryDepth(ImageHandle image) {
    Record(Call("QueryDepth", image));
    return images_.QueryDepth(image);
}

int FakeScannerLibrary::QueryRowBytes(ImageHandle image) {
    Record(Call("QueryRowBytes", image));
    return images_.QueryRowBytes(image);
}

int FakeScannerLibrary::Counted(int read, int row) {
    // A failed read is left out of RowsRead, though ReadRow and ReadRowRGB have already logged the
    // call.
    if (read && recordRows_) {
        rowsRead_.push_back(row);
    }
    return read;
}

int FakeScannerLibrary::ReadRow(ImageHandle image, int row, std::uint8_t* buffer) {
    if (recordRows_) {
        Record("ReadRow(" + std::to_string(image) + "," + std::to_string(row) + ")");
    }
    return Counted(images_.ReadRow(image, row, buffer), row);
}

int FakeScannerLibrary::ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) {
    if (recordRows_) {
        Record("ReadRowRGB(" + std::to_string(image) + "," + std::to_string(row) + ")");
    }
    return Counted(images_.ReadRowRGB(image, row, buffer), row);
}

int FakeScannerLibrary::UnlockImage(ImageHandle image) {
    Record(Call("UnlockImage", image));
    return images_.UnlockImage(image);
}

int FakeScannerLibrary::FreeImage(ImageHandle image) {
    Record(Call("FreeImage", image));
    // Only a free that images_ accepts lowers the count, so a refused handle cannot hide an image
    // that is still outstanding.
    if (!images_.FreeImage(image)) {
        return 0;
    }
    --outstanding_;
    return 1;
}

int FakeScannerLibrary::CloseSource() {
    Record("CloseSource()");
    state_ = kPreSession;
    return 1;
}

} // namespace vellory::test
