// The app interface through a real listener: dispatch, device information, update status,
// the update upload with its change events, and folder listings.

#include "AppHarness.h"
#include "Log.h"

#include "gen/EventIds.h"

#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using apptest::readFile;
using apptest::root;
using apptest::writeFile;

const std::string jsonHeader = "Content-type: application/json\r\n\r\n";
const std::string unknown = "{\"result\": \"Unknown request\" }";

template <size_t N>
void setText(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

class ZrmAppRequests : public apptest::AppTest { };

TEST_F(ZrmAppRequests, EachPathReachesItsOperationAndEveryRequestEndsOnce)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "/device/info", "{\r\n  \"_id\": \"Jq-6-12345\"" },
        { "/device/status", "{\"status\": \"NoFileSelected\"" },
        { "/device/statusandmore", "{\"status\": \"NoFileSelected\"" },
        { "/device/info/", unknown },
        { "/devices/info", unknown },
        { "/device", unknown },
        { "", unknown },
        { "/lenstables/list", "{}" },
        { "/lenstables/lists", unknown },
        { "/lenstables", unknown },
        { "/focusrings/list", "{}" },
        { "/setups/list", "{}" },
        { "/setups/file/missing.stp", "{\"result\": \"No such file\" }" },
        { "/other/list", unknown },
    };
    for (const auto& [path, start] : cases) {
        const apptest::Answer answer = call("GET", path);
        EXPECT_EQ(answer.ends, 1) << path;
        // What the interface does not know is told by its status too.
        EXPECT_TRUE(answer.text.starts_with(start == unknown ? "Status: 404 Not Found\r\n" + jsonHeader : jsonHeader))
            << path << ": " << answer.text.substr(0, 60);
        EXPECT_TRUE(answer.body().starts_with(start)) << path << ": " << answer.body();
    }
}

TEST_F(ZrmAppRequests, DeviceInformationNamesTheUnitAndItsConnectedDevices)
{
    setText(persistent().ProductName, "Hand Unit");
    setText(persistent().ProductVersion, "2.1.0");
    for (const int index : { 3, 7 }) {
        gen::VlinkDevice& device = devices().VLinkDeviceList[index];
        device.VLinkDeviceConnected = 1;
        device.VLinkSerNumber = index == 3 ? 1001 : -7;
        setText(device.VLinkDeviceName, index == 3 ? "motor-a" : "cam");
        setText(device.VLinkMainSwVersion, index == 3 ? "1.2" : "3.4");
    }
    const std::string body = call("GET", "/device/info").body();
    struct statvfs space {};
    ASSERT_EQ(::statvfs((root() + "/").c_str(), &space), 0);
    const uint64_t total = uint64_t(space.f_bsize) * space.f_blocks;
    const std::string head = "{\r\n"
                             "  \"_id\": \"Jq-6-12345\",\r\n"
                             "  \"name\": \"Hand Unit\",\r\n"
                             "  \"serialnumber\": \"12345\",\r\n"
                             "  \"firmwareversion\": \"2.1.0\",\r\n"
                             "  \"space_total\": " + std::to_string(total) + ",\r\n"
                             "  \"space_available\": ";
    const std::string tail = ",\r\n"
                             "  \"devices\": [\r\n"
                             "    {\r\n"
                             "      \"_id\": \"motor-a-1001\",\r\n"
                             "      \"name\": \"motor-a\",\r\n"
                             "      \"serialnumber\": \"1001\",\r\n"
                             "      \"firmwareversion\": \"1.2\"\r\n"
                             "    }, \r\n"
                             "    {\r\n"
                             "      \"_id\": \"cam--7\",\r\n"
                             "      \"name\": \"cam\",\r\n"
                             "      \"serialnumber\": \"-7\",\r\n"
                             "      \"firmwareversion\": \"3.4\"\r\n"
                             "    }\r\n"
                             "  ]\r\n"
                             "}\r\n";
    ASSERT_TRUE(body.starts_with(head)) << body;
    ASSERT_TRUE(body.ends_with(tail)) << body;
    const std::string available = body.substr(head.size(), body.size() - head.size() - tail.size());
    EXPECT_EQ(available.find_first_not_of("0123456789"), std::string::npos) << available;
    EXPECT_LE(std::stoull(available), total);

    // A device's own texts are escaped: the answer stays JSON whatever a device calls itself.
    setText(devices().VLinkDeviceList[3].VLinkDeviceName, "a \"b\" \\c");
    setText(devices().VLinkDeviceList[3].VLinkMainSwVersion, "1\n2");
    const std::string quoted = call("GET", "/device/info").body();
    EXPECT_NE(quoted.find("      \"_id\": \"a \\u0022b\\u0022 \\u005cc-1001\",\r\n"
                          "      \"name\": \"a \\u0022b\\u0022 \\u005cc\",\r\n"
                          "      \"serialnumber\": \"1001\",\r\n"
                          "      \"firmwareversion\": \"1\\u000a2\"\r\n"),
              std::string::npos)
        << quoted;

    // Without devices the list is empty; a name that fills its field whole is not overrun.
    std::memset(&devices(), 0, sizeof devices());
    std::memset(persistent().ProductName, 'N', sizeof persistent().ProductName);
    const std::string bare = call("GET", "/device/info").body();
    EXPECT_NE(bare.find("  \"name\": \"" + std::string(20, 'N') + "\",\r\n"), std::string::npos) << bare;
    EXPECT_TRUE(bare.ends_with("  \"devices\": [\r\n\r\n  ]\r\n}\r\n")) << bare;
}

TEST_F(ZrmAppRequests, BusUpdateStatusReportsProgressOverItsPartsAndStartsAValidFileOnce)
{
    struct Case {
        int32_t count, index, progress;
        int expected;
    };
    for (const Case& c : std::vector<Case> { { 4, 2, 50, 62 }, { 0, 2, 50, 0 }, { 3, 0, 100, 33 }, { 1, 0, 7, 7 } }) {
        devices().VLinkUpdateCount = c.count;
        devices().VLinkUpdateIndex = c.index;
        devices().VLinkUpdateProgress = c.progress;
        devices().VLinkUpdateState = gen::UpdateState::InProgress;
        EXPECT_EQ(call("GET", "/device/status").body(),
                  "{\"status\": \"InProgress\", \"progress\": " + std::to_string(c.expected) + " }");
    }
    EXPECT_TRUE(takeEvents().empty());

    devices().VLinkUpdateState = gen::UpdateState::FileValid;
    devices().VLinkUpdateCount = 0;
    EXPECT_EQ(call("GET", "/device/status").body(), "{\"status\": \"FileValid\", \"progress\": 0 }");
    EXPECT_EQ(devices().VLinkUpdateStart, 1);
    EXPECT_EQ(takeEvents(), std::vector<uint32_t> { gen::VarVLinkUpdateStartChanged });
    call("GET", "/device/status");
    EXPECT_TRUE(takeEvents().empty());

    // A state outside the enumeration is reported, not read past its texts.
    devices().VLinkUpdateState = gen::UpdateState(99);
    EXPECT_EQ(call("GET", "/device/status").body(), "{\"status\": \"Unknown\", \"progress\": 0 }");
    // Values another program wrote must not overflow the arithmetic.
    devices().VLinkUpdateState = gen::UpdateState::InProgress;
    devices().VLinkUpdateCount = 1;
    devices().VLinkUpdateIndex = INT32_MAX;
    devices().VLinkUpdateProgress = INT32_MAX;
    EXPECT_EQ(call("GET", "/device/status").ends, 1);
}

} // namespace
