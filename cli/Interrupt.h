#pragma once

namespace vellory {

// Ctrl-C on a terminal. The handler only notes it, in a flag and on a pipe that poll() can wait
// on beside other descriptors; whoever waits (the page read, a question) acts on it in ordinary
// code. A second SIGINT ends the process the default way, in case something does not stop, and
// takes a page being written with it (RemoveOwnStagingFiles).
class Interrupt {
public:
    // Installs the handler without SA_RESTART, so that a blocking call on the main thread returns
    // with EINTR. A SIGINT that is ignored (a background job of a script) stays ignored.
    static void Install();
    static bool Requested();
    // Readable from the first Ctrl-C on, and stays readable; -1 before Install.
    static int Descriptor();
    // After a Ctrl-C, once everything is cleaned up: dies by SIGINT, so that the calling shell
    // sees the signal and stops too (a loop in a script does not go on to the next run).
    // Returns only when there was no Ctrl-C.
    static void DieIfRequested();
};

} // namespace vellory
