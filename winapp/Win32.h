#pragma once

// The ids headers declare IDOK, IDCANCEL and SC_CLOSE as enumerators with the values windows.h
// gives its macros of the same names: read first, they are declared before the macros exist,
// and every later use means the same number either way. Sources of the dialog program include
// this header in place of <windows.h>.
#include "desktop/ResourceIds.h"
#include "scan/ControlIds.h"

#include <windows.h>
