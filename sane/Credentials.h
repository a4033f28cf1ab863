#pragma once

#include <string>

namespace vellory {

// A user name and password that a scanner's server asks for. The password is never logged,
// stored or shown.
struct Credentials {
    std::string user;
    std::string password;
};

} // namespace vellory
