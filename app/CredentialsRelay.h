#pragma once

#include "sane/Credentials.h"

#include <optional>
#include <string>

namespace vellory {

// A backend's request for a user name and password, put to the user in a dialog on the program's
// own thread whichever thread makes the SANE call: the page reader (a network backend asking
// inside sane_start) and the device search ask through the main thread's event loop and wait for
// the answer. The main thread may itself be waiting for such a thread to end (the program quits
// during a read, and the window joins its reader), and would never come to the question: while a
// Refusal is held, the question pending and every new one get no answer at once, as a cancelled
// dialog gives, and the device refuses access.
class CredentialsRelay {
public:
    // Held by the main thread while it waits for a thread that may be asking.
    class Refusal {
    public:
        Refusal();
        ~Refusal();
        Refusal(const Refusal&) = delete;
        Refusal& operator=(const Refusal&) = delete;
    };

    // The user's answer, or nullopt when cancelled, refused or nobody can answer.
    static std::optional<Credentials> Ask(const CredentialsRequest& request);
};

} // namespace vellory
