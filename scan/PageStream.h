#pragma once

#include "scan/ImageInfo.h"

#include <cstdint>

namespace vellory {

// Where a scanner library that reads a page row by row puts each row as it arrives, so that no
// page is ever held whole in memory: the page writer gives one for the name the batch settled
// before the acquisition (PageWriter::StreamTo), and finishes the file from it when the image is
// written. The library holds a streamed image by reading its rows back from here. Every call but
// Abandon comes from one thread at a time; a library calls Begin again for a page it reads anew
// (a retry), which starts over.
class PageStream {
public:
    virtual ~PageStream() = default;

    // Before the first row: the page's form, its height the rows announced (-1: not known).
    // False where this page is not streamed (a form the file does not take, a name that can only
    // be written in place, a file that cannot be opened): the library then holds it itself.
    virtual bool Begin(const ImageInfo& info) = 0;
    // The next row, top first, in the file's form (as ScannerLibrary::ReadRow gives it). A
    // failed write is kept for the writer to report; the page is still read to its end.
    virtual void Row(const std::uint8_t* row) = 0;
    // The page is whole with `rows` rows.
    virtual void End(int rows) = 0;
    // Copies row `row` of the page back (after End), for the library's row reads.
    virtual bool ReadBack(int row, std::uint8_t* buffer) = 0;
    // Safe from any thread: the page will never be written (its read was left, still running,
    // in a device that does not answer). What it staged goes now, or, where a row is being
    // written at that moment, as that row ends; rows that come later are dropped.
    virtual void Abandon() = 0;
};

} // namespace vellory
