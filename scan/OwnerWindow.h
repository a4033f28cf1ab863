#pragma once

namespace vellory {

// The window that owns the scanner library's windows and the batch's prompts. The core never
// looks inside it: each front end passes whatever its windowing toolkit needs (a QWidget*, or
// nothing at all on a terminal).
using OwnerWindow = void*;

} // namespace vellory
