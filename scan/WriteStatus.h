#pragma once

namespace vellory {

// What writing a page gave. TiffNameTaken: the name holds another file than when the batch checked
// it (another program wrote it since); nothing was written, and the image can be written again.
enum WriteStatus { TiffWritten, TiffOpenFailed, TiffWriteFailed, TiffNameTaken };

} // namespace vellory
