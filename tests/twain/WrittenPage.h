#pragma once

#include "tests/twain/ScriptedSource/ScriptedPage.h"

#include <string>

namespace vellory::test {

// A page of the scripted source, and the TIFF file the batch wrote of it: the file holds the
// page's rows as the source meant them (top row first, RGB, 0 black) at its depth and size, and
// at 300 dpi (the scripted pages' resolution unless a test gives another).
void ExpectWrittenAsScripted(const std::string& file, const ScriptedPage& page);

} // namespace vellory::test
