#pragma once

#include "base/Result.h"
#include "sane/DeviceInfo.h"

#include <string>

namespace vellory {

// The device chosen with Select Source, kept per user in the library's own small file
// (vellory-source in the Ostrelle folder of UserConfigFolder(), beside the settings file), as a
// scanner source manager keeps its default source, apart from the program's stored settings.
namespace SavedSource {

// Empty when the user has no configuration folder.
std::string Path();
// The saved device name, empty when the file is empty. Fails when there is no such file or it
// cannot be read; anything but a regular file there is not read at all.
Result<std::string> Load();
// The saved device with the vendor, model and type it was chosen with, so that its windows name
// it alike whether or not a search ran in this process; a file of an older version holds the
// name alone.
Result<DeviceInfo> LoadDevice();
// The device's name on the first line (what Load reads), its vendor, model and type on the next
// three. Refuses to replace anything but a regular file.
Result<void> Save(const DeviceInfo& device);

} // namespace SavedSource

} // namespace vellory
