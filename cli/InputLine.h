#pragma once

#include <string>

namespace vellory {

// One line of standard input, for the answers to questions and the Enter between pages.
namespace InputLine {

enum class Outcome { Line, EndOfInput, Interrupted };

// Read a byte at a time straight from the descriptor: nothing past the line is taken, so
// the next reader gets the next line. A Ctrl-C ends the wait, whichever thread its signal
// landed on.
Outcome Read(std::string& line);

} // namespace InputLine

} // namespace vellory
