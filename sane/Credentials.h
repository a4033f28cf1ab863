#pragma once

#include <string>

namespace vellory {

// A user name and password that a scanner's server asks for. The password is never logged,
// stored or shown.
struct Credentials {
    std::string user;
    std::string password;
};

// A scanner's request for a user name and password, as the user is asked it. A refused answer
// is asked again, a few times in all, as ssh asks: each time the question says which try it is,
// and offers the user name typed last for the resource in this run (never the password).
struct CredentialsRequest {
    std::string resource;  // what the scanner or its server protects, e.g. "net:host:test"
    std::string user = {}; // the user name typed last for it in this run; empty at first
    int attempt = 1;       // 1 for the first question; more after a refused answer
    int attempts = 1;      // how many tries there are in all
};

} // namespace vellory
