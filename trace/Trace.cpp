/*
 * Formats each trace line in a stack buffer and writes it to standard error, and sets the switch
 * from the environment during static initialization; Line does not test that switch, so callers
 * check On first.
 */
#include "trace/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vellory {

namespace {

bool AskedForByEnvironment() {
    const char* value = std::getenv("VELLORY_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

std::atomic<bool> Trace::on_{AskedForByEnvironment()};

void Trace::Line(const char* format, ...) {
    char text[1024] = "vellory: ";
    const std::size_t prefix = std::strlen(text);
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text + prefix, sizeof text - prefix - 1, format, arguments);
    va_end(arguments);
    std::size_t size = prefix + (length < 0 ? 0 : static_cast<std::size_t>(length));
    // vsnprintf returns the length before truncation: a 5000-character text is cut to size 1022,
    // the index of the terminating NUL, which the newline replaces.
    size = size < sizeof text - 2 ? size : sizeof text - 2;
    text[size++] = '\n';
    // One write per line, so that lines of the reader thread and the main thread never mix.
    const ssize_t ignored = ::write(STDERR_FILENO, text, size);
    (void)ignored;
}

double Trace::Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace vellory
