#pragma once

#include <string>

namespace vellory {

// What the scanner window has done since it opened, for the window to decide on and to show.
struct ScannerWindowState {
    int pagesDelivered = 0;         // images handed over since the window opened
    bool feeder = false;            // the source option names a document feeder
    bool feederEmpty = false;       // the last sheet request found the feeder empty
    bool lastReadCancelled = false; // the user cancelled the last page while it was read
    // Why the scanner did not deliver the last page, when the user went back to the settings
    // from the error; empty otherwise.
    std::string lastFailure;
    // Remembered settings the scanner did not take as it opened, in a sentence; empty when it
    // took them all (or none were remembered).
    std::string settingsNote;
};

} // namespace vellory
