#pragma once

#include <string>
#include <vector>

namespace vellory::test {

// SANE configuration folders for tests (SANE_CONFIG_DIR). Tests never use the machine's own,
// which may load backends that search the network.
class SaneConfig {
public:
    // Real backends that look for scanners on USB only: loaded beside the test backend they
    // find nothing here, but their start and end run as on a user's machine (genesys, for one,
    // has static objects of its own that outlive nothing).
    static const std::vector<std::string>& UsbOnlyBackends();

    // dll.conf lists `backends` (the test backend by default), each with its configuration file
    // from the system where it has one; the test backend gets its usual settings either way.
    static void Write(const std::string& folder,
                      const std::vector<std::string>& backends = {"test"});
    // A client of a saned server: only the net backend, which asks `address` alone.
    static void WriteNetClient(const std::string& folder, const std::string& address);
};

} // namespace vellory::test
