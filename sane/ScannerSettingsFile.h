#pragma once

#include "sane/ScannerSettingsMemory.h"

#include <string>

namespace vellory {

// Each scanner's settings in a small file of their own beside the saved source
// (vellory-scanners in the Ostrelle folder of UserConfigFolder()), one section a scanner,
// the most recently saved last:
//
//     [genesys:libusb:001:007]
//     vendor=Canon
//     model=LiDE 300
//     option.mode=Color
//     option.resolution=300
//
// Names and values escape a backslash as "\\" and control characters, "=", "[" and "]" as
// "\xHH". A line that does not read as one of these (a hand edit, garbage, a cut-off end) is
// skipped by itself, and the lines of a section whose heading does not read go with it.
class ScannerSettingsFile : public ScannerSettingsMemory {
public:
    // The file in the user's configuration folder; empty when there is none.
    static std::string DefaultPath();

    // An empty path remembers nothing.
    explicit ScannerSettingsFile(std::string path);

    std::optional<OptionTexts> Load(const DeviceInfo& device) override;
    // Refuses to replace anything but a regular file, and a file it could not read.
    void Save(const DeviceInfo& device, const OptionTexts& values) override;
    // Removes the file (a link: the link).
    void Forget() override;

private:
    std::string path_;
};

} // namespace vellory
