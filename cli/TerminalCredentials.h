#pragma once

#include "base/Result.h"
#include "sane/Credentials.h"

#include <optional>
#include <string>

namespace vellory {

// Answers a scanner's request for a user name and password without a window: from a password
// file when one is given, else by asking on the controlling terminal with echo off, else not at
// all (the device then refuses access, and says so).
//
// A password file holds lines "user:password:resource", the resource as SANE names it
// ("net:host:test") or by its last part ("test", as a saned server's users file names it); the
// first line that matches is used. It must be a regular file that only its owner may
// read or write: one that others can read is refused, since the passwords in it are no longer
// secret. A refused answer is asked again on the terminal (with the user name typed last offered
// at Enter); a password file's answer is not, since it could only give the same one again.
class TerminalCredentials {
public:
    // passwordFile empty: only the terminal.
    explicit TerminalCredentials(std::string passwordFile = {});

    std::optional<Credentials> Ask(const CredentialsRequest& request);

    // Whether the password file can be used, before anything asks: a run with one that Ask
    // would refuse is a usage error, not a scanner that denies access.
    Result<void> CheckFile() const;

    // Why the last Ask found no answer in the password file (unreadable, too open, no line for
    // the resource); empty otherwise.
    const std::string& Problem() const { return problem_; }

private:
    Result<Credentials> FromFile(const std::string& resource) const;
    std::optional<Credentials> FromTerminal(const CredentialsRequest& request);

    std::string passwordFile_;
    std::string problem_;
};

} // namespace vellory
