#pragma once

#include "sane/OptionTexts.h"

namespace vellory {

class ScannerDevice;

// A device's settings as text, taken from it and set on it again in the order SANE's option
// protocol needs: an option's range and even its presence follow the values before it.
namespace OptionSnapshot {

// Every named option that is active, settable and no button, with its value now.
OptionTexts Take(ScannerDevice& device);
// Sets `values`: the source first (it decides what the rest offer), then the mode, the
// depth and the resolutions, then the rest in their order, and the scan area last (its
// range follows the source and the resolution). The option list is read again after a set
// that asks for it (an option may appear only in another mode). Gives what was not set: an
// option missing, inactive or read-only, or a value the device refused; the device keeps
// its own value there.
OptionTexts Apply(ScannerDevice& device, const OptionTexts& values);

} // namespace OptionSnapshot

} // namespace vellory
