/*
 * Waits on standard input and the interrupt descriptor together and builds one line from
 * single-byte reads, until a newline, the end of input, an error or a noted signal.
 */
#include "cli/InputLine.h"

#include "cli/Interrupt.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vellory {

InputLine::Outcome InputLine::Read(std::string& line) {
    line.clear();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Interrupt::Descriptor(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        // Asked before poll()'s result is looked at, so a signal wins over waiting input.
        if (Interrupt::Requested()) {
            return Outcome::Interrupted;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Outcome::EndOfInput;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                return Outcome::Line;
            }
            line += c;
        } else if (n == 0) {
            // A last line without a newline still counts as a line.
            return line.empty() ? Outcome::EndOfInput : Outcome::Line;
        } else if (errno != EINTR && errno != EAGAIN) {
            return Outcome::EndOfInput;
        }
    }
}

} // namespace vellory
