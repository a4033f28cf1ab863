#pragma once

// The TWAIN protocol header (Wine's twain.h), after the Windows headers it builds on. Only this
// library's .cpp files and detail/ include it; the public header stays free of it.
#include <windows.h>

// Wine's own headers define this; the header declares DS_Entry with it.
#ifndef DECLSPEC_EXPORT
#define DECLSPEC_EXPORT __declspec(dllexport)
#endif

#include <twain.h>
