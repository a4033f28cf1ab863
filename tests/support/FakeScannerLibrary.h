#pragma once

#include "scan/HeldImages.h"
#include "scan/ImageInfo.h"
#include "scan/ScannerLibrary.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vellory::test {

// A scripted scanner library. Each AcquireImage takes the next scripted delivery; with none
// left the scanner's window counts as closed (no image, state below kSourceEnabled). It holds one
// image at a time, as SANE's library does: an image not freed goes with the next one. Every call is
// recorded in order with its arguments, e.g. "OpenSource()", "SetMultiTransfer(1)", "LockImage(1)",
// "ReadRowRGB(1,0)".
class FakeScannerLibrary : public ScannerLibrary {
public:
    struct Image {
        double xResolution = 300.0;
        double yResolution = 300.0;
        int width = 10;
        int height = 20;
        int depth = 24;
        int rowBytes = 32;

        // What the batch reads of it, in the order it reads it.
        ImageInfo Info() const {
            return {static_cast<int>(xResolution),
                    static_cast<int>(yResolution),
                    width,
                    height,
                    depth,
                    rowBytes};
        }
    };
    struct Delivery {
        Image image;
        bool noImage = false;      // AcquireImage gives 0
        bool windowClosed = false; // SourceState answers kSourceOpen even with a handle
    };

    // Row content: deterministic, distinct for every (image, row) pair and byte position.
    static std::vector<std::uint8_t> RowContent(ImageHandle image, int row, std::size_t bytes);
    static void FillRow(ImageHandle image, int row, std::uint8_t* buffer, std::size_t bytes);
    // Bytes of one row in the file's form: width * depth / 8, rounded up.
    static std::size_t ScanlineBytes(const Image& image);

    void Deliver(const Image& image) { script_.push_back({image, false, false}); }
    void Deliver(const Delivery& delivery) { script_.push_back(delivery); }

    // How OpenSource fares: the source opens; it does not (no scanner, a password refused), and
    // the acquisition delivers nothing; or it does not, and the acquisition opens it after all,
    // as TWAIN's library tries again.
    enum class Opening { Opens, Fails, OpensAtAcquisition };
    void SetOpening(Opening opening) { opening_ = opening; }

    const std::vector<std::string>& Calls() const { return calls_; }
    // Calls without the row reads, which big images would otherwise drown the log in.
    std::vector<std::string> CallsWithoutRows() const;
    std::vector<int> RowsRead() const { return rowsRead_; }
    // The owner window of every SelectSource and AcquireImage, in order.
    const std::vector<OwnerWindow>& Owners() const { return owners_; }
    // Handles acquired and not yet freed.
    int OutstandingImages() const { return outstanding_; }
    // Whether to log row reads in Calls() and RowsRead() (benchmarks turn this off).
    void RecordRows(bool record) { recordRows_ = record; }

    int SelectSource(OwnerWindow owner) override;
    int OpenSource() override;
    int SetMultiTransfer(int enable) override;
    ImageHandle AcquireImage(OwnerWindow owner) override;
    int SourceState() override;
    int LockImage(ImageHandle image) override;
    double QueryXResolution(ImageHandle image) override;
    double QueryYResolution(ImageHandle image) override;
    int QueryWidth(ImageHandle image) override;
    int QueryHeight(ImageHandle image) override;
    int QueryDepth(ImageHandle image) override;
    int QueryRowBytes(ImageHandle image) override;
    int ReadRow(ImageHandle image, int row, std::uint8_t* buffer) override;
    int ReadRowRGB(ImageHandle image, int row, std::uint8_t* buffer) override;
    int UnlockImage(ImageHandle image) override;
    int FreeImage(ImageHandle image) override;
    int CloseSource() override;

protected:
    // The image held for a delivery under `handle`: by default a ScriptedImage, whose rows are
    // computed as they are read.
    virtual std::unique_ptr<HeldImage> MakeImage(ImageHandle handle, const Image& image) const;

private:
    void Record(const std::string& call) { calls_.push_back(call); }
    // Records a row read that copied its row.
    int Counted(int read, int row);

    std::deque<Delivery> script_;
    std::vector<std::string> calls_;
    std::vector<int> rowsRead_;
    std::vector<OwnerWindow> owners_;
    HeldImages images_;
    int state_ = kPreSession;
    Opening opening_ = Opening::Opens;
    int outstanding_ = 0;
    bool recordRows_ = true;
};

} // namespace vellory::test
