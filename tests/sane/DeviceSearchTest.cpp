#include "sane/detail/DeviceSearch.h"

#include <gtest/gtest.h>

namespace vellory::test {
namespace {

DeviceInfo Device(const char* name, const char* model) {
    DeviceInfo info;
    info.name = name;
    info.model = model;
    return info;
}

// A device that two backends report, or the test scanner that discovery always adds beside the
// one the test backend reports, is offered once: the first report holds.
TEST(DeviceSearch, ListsEachDeviceOnceInTheOrderFirstReported) {
    const std::vector<DeviceInfo> listed =
        ListedOnce({Device("net:10.0.0.2:epson2", "WF-3720"), Device("test:0", "frontend-tester"),
                    Device("net:10.0.0.2:epson2", "other"),
                    Device("genesys:libusb:001:004", "LiDE"), Device("test:0", "added")});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].model, "WF-3720");
    EXPECT_EQ(listed[1].model, "frontend-tester");
    EXPECT_EQ(listed[2].name, "genesys:libusb:001:004");
}

} // namespace
} // namespace vellory::test
