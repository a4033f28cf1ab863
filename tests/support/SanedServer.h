#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vellory::test {

// SANE's network daemon serving the test backend on a loopback address of its own, as a user
// reaches a scanner on another machine. saned listens on port 6566 and the net backend connects
// to nothing else, so every server gets its own address in 127.0.0.0/8 (all of it is loopback):
// tests running at the same time never meet. Stopped, with every connection's process, when
// the object goes.
class SanedServer {
public:
    // users: lines of the server's users file ("user:password:backend"); with any, the server
    // asks every client of those backends for a password.
    explicit SanedServer(const std::vector<std::string>& users = {});
    ~SanedServer();
    SanedServer(const SanedServer&) = delete;
    SanedServer& operator=(const SanedServer&) = delete;

    // False when saned could not be started or did not listen in time; Log() says why.
    bool Running() const { return running_; }
    const std::string& Address() const { return address_; }
    // A device of the server's as a client names it, e.g. "net:127.3.2.1:test:0".
    std::string Device(const std::string& local = "test:0") const;
    // SANE_CONFIG_DIR for a client that knows only this server.
    const std::string& ClientConfig() const { return clientConfig_; }
    // The processes saned forked for its connections, one for each client connected now.
    std::vector<pid_t> Connections() const;
    // What saned wrote to standard error.
    std::string Log() const;

private:
    TempDir folder_;
    std::string address_;
    std::string clientConfig_;
    pid_t pid_ = -1;
    bool running_ = false;
};

} // namespace vellory::test
