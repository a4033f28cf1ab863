#pragma once

#include <cstdint>
#include <vector>

namespace vellory {

// Size of the output buffer the page writer gives libtiff. libtiff's own default is a whole strip
// plus 10 %, and a strip is usually the whole page here (over 200 MB for a 48-bit A4 page at
// 600 dpi). Buffering only changes when libtiff calls write(), never what it writes. Writes of
// 1 MiB cost the kernel no more per byte than larger ones; 256 KiB writes cost a fifth more
// system time on ext4.
inline constexpr std::int64_t kTiffWriteBufferBytes = 1024 * 1024;

// One output buffer, lent to one page's file at a time.
using TiffOutputBuffer = std::vector<std::uint8_t>;

} // namespace vellory
