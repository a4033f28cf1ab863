#pragma once

#include <string>

namespace vellory {

// Descriptors 0 to 2 as a well-behaved command expects them, and standard output written so
// that a failure is never lost.
namespace StandardStreams {

// Opens each of descriptors 0 to 2 that is closed on /dev/null, before anything else can
// open a file and be given that number (a pipe on 0 would be read as the answers). A
// closed standard output is opened read-only, so that writing to it fails and is reported
// instead of the output being lost without a word.
void OpenClosed();

// Writes the text to standard output at once; the first failure is kept for FinishOutput.
void Print(const std::string& text);

// Whether everything written to standard output arrived; when not, says why on standard
// error.
bool FinishOutput();

} // namespace StandardStreams

} // namespace vellory
