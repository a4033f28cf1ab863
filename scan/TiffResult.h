#pragma once

namespace vellory {

// TiffNameTaken: the name holds another file than when the batch checked it (another program
// wrote it since); nothing was written, and the image can be written again.
enum TiffResult { TiffWritten, TiffOpenFailed, TiffWriteFailed, TiffNameTaken };

} // namespace vellory
