#pragma once

namespace vellory {

enum TiffResult { TiffWritten, TiffOpenFailed, TiffWriteFailed };

} // namespace vellory
