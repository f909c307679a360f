// The radio module's update as the user starts it: the real hardware controller receives the
// request, starts the real firmware-loader in the background with the system's file, and the
// tool updates the module peer on its pty and takes the request back.

#include "HubWorld.h"
#include "LoaderWorld.h"
#include "PeerProcess.h"

#include "gen/EventIds.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class HubStartTest : public phtest::HubWorld {
protected:
    HubStartTest()
    {
        fs::create_directories(root().path("/dev/gpiochip7"));
        fs::create_directories(root().path("/usr/bin"));
        fs::remove(root().path("/usr/bin/firmware-loader"));
        fs::create_symlink(FIRMWARE_LOADER_BINARY, root().path("/usr/bin/firmware-loader"));
        testsupport::writeFile(root().path("/usr/lib/firmware/telx4-app.1.22.module"),
                               fltest::firmwareFile(fltest::imageOf(200), "1.23"));
    }
    ~HubStartTest() override { fs::remove(root().path("/usr/bin/firmware-loader")); }

    testsupport::PeerProcess module { "radiomodule.py", { "serve", root().path("/dev/ttymxc2") } };
};

TEST_F(HubStartTest, TheMenuRequestUpdatesTheModule)
{
    gen::MemDeviceState& device = mem<gen::MemDeviceState>();
    mem<gen::MemDynamic>().RadioKeeperIsSuspended = 1;
    module.command("build 1 23");
    startProgram();
    set(device.FirmwareLoaderStart, gen::VarFirmwareLoaderStartChanged, gen::FirmwareLoaderType::Telx);
    waitForLog("firmware-loader ended with status 0");
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success);
    EXPECT_EQ(device.FirmwareLoaderStart, gen::FirmwareLoaderType::None);
    EXPECT_EQ(device.FirmwareLoaderProgress, 100);
    EXPECT_EQ(module.command("requests"), "75 25 25 25 25 25 73 75 70 71:128 71:72 74 75 25 25 25 25 25");
    EXPECT_EQ(program->log().find("firmware-loader ended without finishing the update"), std::string::npos);
}

} // namespace
