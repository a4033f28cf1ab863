#pragma once

namespace vellory {

class PageRead;

// Ctrl-C on a terminal: the first SIGINT cancels the page being read and asks the batch to end;
// a second one ends the process the default way, in case something does not stop.
class Interrupt {
public:
    // Installs the handler without SA_RESTART, so that a prompt waiting for input returns.
    static void Install();
    static bool Requested();

    // While a page is read, Ctrl-C cancels it from the handler. Watch(nullptr) ends the watch;
    // it returns only when no handler can still be using the read.
    static void Watch(PageRead* read);
};

} // namespace vellory
