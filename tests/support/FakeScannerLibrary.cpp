#include "tests/support/FakeScannerLibrary.h"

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
    const long long bits = static_cast<long long>(image.width) * image.depth;
    return bits <= 0 ? 0 : static_cast<std::size_t>((bits + 7) / 8);
}

std::vector<std::string> FakeScannerLibrary::CallsWithoutRows() const {
    std::vector<std::string> calls;
    for (const std::string& call : calls_) {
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
    if (state_ < kSourceOpen && opening_ == Opening::Fails) {
        return 0;
    }
    if (script_.empty()) {
        state_ = kSourceOpen;
        return 0;
    }
    const Delivery delivery = script_.front();
    script_.pop_front();
    state_ = delivery.windowClosed ? kSourceOpen : kTransferReady;
    if (delivery.noImage) {
        return 0;
    }
    current_ = delivery.image;
    currentHandle_ = nextHandle_++;
    ++outstanding_;
    return currentHandle_;
}

int FakeScannerLibrary::SourceState() {
    Record("SourceState()");
    return state_;
}

const FakeScannerLibrary::Image* FakeScannerLibrary::Find(ImageHandle image) const {
    return image != 0 && image == currentHandle_ ? &current_ : nullptr;
}

int FakeScannerLibrary::LockImage(ImageHandle image) {
    Record(Call("LockImage", image));
    return Find(image) != nullptr;
}

double FakeScannerLibrary::QueryXResolution(ImageHandle image) {
    Record(Call("QueryXResolution", image));
    return Find(image) ? Find(image)->xResolution : 0.0;
}

double FakeScannerLibrary::QueryYResolution(ImageHandle image) {
    Record(Call("QueryYResolution", image));
    return Find(image) ? Find(image)->yResolution : 0.0;
}

int FakeScannerLibrary::QueryWidth(ImageHandle image) {
    Record(Call("QueryWidth", image));
    return Find(image) ? Find(image)->width : 0;
}

int FakeScannerLibrary::QueryHeight(ImageHandle image) {
    Record(Call("QueryHeight", image));
    return Find(image) ? Find(image)->height : 0;
}

int FakeScannerLibrary::QueryDepth(ImageHandle image) {
    Record(Call("QueryDepth", image));
    return Find(image) ? Find(image)->depth : 0;
}

int FakeScannerLibrary::QueryRowBytes(ImageHandle image) {
    Record(Call("QueryRowBytes", image));
    return Find(image) ? Find(image)->rowBytes : 0;
}

int FakeScannerLibrary::CopyRow(ImageHandle image, int row, std::uint8_t* buffer) {
    const Image* found = Find(image);
    const int rows = found ? (found->height < 0 ? -found->height : found->height) : 0;
    if (found == nullptr || row < 0 || row >= rows) {
        return 0;
    }
    if (recordRows_) {
        rowsRead_.push_back(row);
    }
    FillRow(image, row, buffer, ScanlineBytes(*found));
    return 1;
}

int FakeScannerLibrary::ReadRow(ImageHandle image, int row, std::uint8_t* buffer) {
    if (recordRows_) {
        Record("ReadRow(" + std::to_string(image) + "," + std::to_string(row) + ")");
    }
    return CopyRow(image, row, buffer);
}

int FakeScannerLibrary::ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) {
    if (recordRows_) {
        Record("ReadRowRGB(" + std::to_string(image) + "," + std::to_string(row) + ")");
    }
    return CopyRow(image, row, buffer);
}

int FakeScannerLibrary::UnlockImage(ImageHandle image) {
    Record(Call("UnlockImage", image));
    return 1;
}

int FakeScannerLibrary::FreeImage(ImageHandle image) {
    Record(Call("FreeImage", image));
    if (image != 0 && image == currentHandle_) {
        currentHandle_ = 0;
        --outstanding_;
    }
    return 1;
}

int FakeScannerLibrary::CloseSource() {
    Record("CloseSource()");
    state_ = kPreSession;
    return 1;
}

} // namespace vellory::test
