#pragma once

namespace vellory {

// How far one page has been read. Counts are for the whole page; a three-pass page has three
// frames. Expected counts are -1 while unknown (before the start, or a device that does not
// know the height).
struct ReadProgress {
    int page = 1;   // 1 for the first page since the scanner window opened
    int frame = 0;  // 1-based; 0 before the first frame started
    int frames = 1; // 3 once a device sends its colours one frame at a time
    long long bytesRead = 0;
    long long bytesExpected = -1;
    int linesRead = 0; // in the current frame
    int linesExpected = -1;
};

} // namespace vellory
