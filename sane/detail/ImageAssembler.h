#pragma once

#include "base/Result.h"
#include "sane/ScanParameters.h"
#include "sane/detail/AcquiredImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vellory {

// Builds one image from the frames of a page as the device delivers them: a grey frame, an RGB
// frame, or a red, a green and a blue frame in any order (three-pass scanners), merged by each
// frame's format. Device lines may be longer than their pixels need (padding at the end); the
// stride is the device's bytes per line and the width its pixels per line. Rows are counted as
// they arrive, so a device that does not know the height beforehand works as well.
class ImageAssembler {
public:
    // `memory` is an earlier image whose buffer this page fills again, so that the pages of a
    // run do not each map and fault in fresh memory; nothing else of it is kept. `stream`, where
    // given, takes the page's rows as they are complete instead, where it takes the page: a
    // grey or RGB frame (a three-pass page's rows are complete only with its last frame).
    // `picture`: a streamed page's picture is sampled from its rows as they pass, for a window
    // that shows the page; without it the page has none.
    explicit ImageAssembler(std::unique_ptr<AcquiredImage> memory = nullptr,
                            std::shared_ptr<PageStream> stream = nullptr, bool picture = true);

    // Fails, with a reason, for a frame this library cannot store.
    Result<void> BeginFrame(const ScanParameters& parameters);
    void Add(const std::uint8_t* bytes, std::size_t count);
    // Where the device's next `size` bytes can go straight into the page, which saves copying
    // them from a read buffer: only while its lines are stored exactly as sent (one frame, no
    // padding on either side, nothing to convert) and while the memory the page already has
    // takes a whole read. Empty otherwise: read into a buffer and Add.
    std::span<std::uint8_t> Room(std::size_t size);
    // How many bytes the device wrote at the start of the last Room (0 when it failed).
    void Placed(std::size_t count);
    // Ends the current frame; a partial last line is dropped.
    void EndFrame();

    int RowsInFrame() const { return rowsInFrame_; }
    int Frames() const { return threePass_ ? 3 : 1; }
    // The finished image, or why there is none: no frame delivered a row, or a three-pass page
    // lacks one of its colours.
    Result<std::unique_ptr<AcquiredImage>> Finish();
    // Where Finish gave no image: the page's memory, for the next page's assembler.
    std::unique_ptr<AcquiredImage> TakeMemory() { return std::move(image_); }

private:
    void StoreLine(const std::uint8_t* line);
    // One line of a grey or RGB frame into a row of the file's form, its padding zeroed.
    void ConvertLine(std::uint8_t* out, const std::uint8_t* line) const;
    // Streaming: the page's picture, sized from the announced height (or, where it is not known,
    // for square pixels), and the rows of it that the row in row_ becomes.
    void BeginPicture(int announcedRows);
    void SampleIntoPicture(int row);

    std::unique_ptr<AcquiredImage> image_;
    std::shared_ptr<PageStream> stream_;
    bool streaming_ = false; // the stream took the page: rows go there, not to image_
    const bool wantsPicture_;
    std::vector<std::uint8_t> row_; // streaming: the row being handed over
    std::unique_ptr<AcquiredImage> picture_;
    PageBuffer pictureMemory_; // an earlier page's picture memory, for this page's picture
    int announcedRows_ = 0;    // 0: not known
    int pictureRows_ = 0;      // the picture's height, where the page's is known
    int rowStep_ = 1;          // where it is not: the page's rows a picture row stands for
    std::vector<std::size_t> pictureColumns_; // the page's column of each picture column
    ScanParameters frame_;
    bool started_ = false;
    bool threePass_ = false;
    int sampleDepth_ = 0;
    // Three-pass: a bit for each colour frame begun (red 1, green 2, blue 4).
    unsigned channels_ = 0;
    int rowsInFrame_ = 0;
    // The frame's bytes are the page's bytes: the image holds them as they come, the start of a
    // split line included, and Finish drops a partial last line.
    bool asSent_ = false;
    std::size_t roomStart_ = 0;
    int rowsOfAllFrames_ = -1;          // three-pass: the fewest rows any finished frame gave
    std::vector<std::uint8_t> pending_; // the start of a line split across two reads
};

} // namespace vellory
