#include "tests/support/SaneConfig.h"

#include <filesystem>
#include <fstream>

namespace vellory::test {

namespace {

// The test backend's own defaults, for machines without /etc/sane.d/test.conf.
constexpr const char* kTestConf = R"(number_of_devices 2
mode Gray
depth 8
resolution 50.0
test-picture "Solid black"
)";

} // namespace

const std::vector<std::string>& SaneConfig::UsbOnlyBackends() {
    // Each one's configuration file and manual page name USB devices only (plustek's
    // "device auto" under [usb] included); none has a network transport.
    static const std::vector<std::string> backends = {"genesys",   "plustek", "canon_lide70",
                                                      "gt68xx",    "hp5400",  "artec_eplus48u",
                                                      "canon630u", "hp3900",  "epjitsu"};
    return backends;
}

void SaneConfig::Write(const std::string& folder, const std::vector<std::string>& backends) {
    std::filesystem::create_directories(folder);
    std::ofstream list(folder + "/dll.conf");
    for (const std::string& backend : backends) {
        list << backend << "\n";
        std::error_code missing;
        std::filesystem::copy_file("/etc/sane.d/" + backend + ".conf",
                                   folder + "/" + backend + ".conf", missing);
        if (missing && backend == "test") {
            std::ofstream(folder + "/test.conf") << kTestConf;
        }
    }
}

void SaneConfig::WriteNetClient(const std::string& folder, const std::string& address) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/dll.conf") << "net\n";
    // No other host, and no waiting for one that does not answer.
    std::ofstream(folder + "/net.conf") << "connect_timeout = 10\n" << address << "\n";
}

} // namespace vellory::test
