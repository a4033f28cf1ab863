#pragma once

#include <string>

namespace vellory {

class ScannerDevice;

// -A/--list-options: every named option of the open device, one block each in the device's
// order, with the name --set takes on a line of its own and indented "key: value" lines
// beneath it (title, group, type, unit, accepts, value, state), so that both a reader and a
// script can take it.
namespace OptionListing {

std::string Describe(ScannerDevice& device);

} // namespace OptionListing

} // namespace vellory
