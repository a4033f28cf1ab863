#pragma once

#include "sane/SaneScannerLibrary.h"
#include "tests/sane/ScannedPage.h"
#include "tests/sane/ScriptedScannerWindows.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellory::test {

using OptionSettings = std::vector<std::pair<std::string, std::string>>;

// The library on the frontend-tester device "test:0", opened directly and set up by option
// name, with scripted windows.
class TestScanner {
public:
    TestScanner();
    ~TestScanner();

    // Opens test:0 and sets the options in order; a refused option fails the test.
    void Open(const OptionSettings& settings);
    void Set(const std::string& name, const std::string& value);

    // Presses Scan once and returns the image, every row read back; nullopt when none came.
    std::optional<ScannedPage> ScanOne();
    // Reads a delivered image as the batch and the writer do, and frees it. Checks that no row
    // read writes past the row's own bytes.
    ScannedPage ReadAndFree(ImageHandle image);

    ScriptedScannerWindows windows;
    SaneScannerLibrary library{windows};
};

} // namespace vellory::test
