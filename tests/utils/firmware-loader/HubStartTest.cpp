// The radio module's update as the user starts it: the real hardware controller receives the
// request, starts the real firmware-loader in the background with the system's file, and the
// tool updates the module peer on its pty and takes the request back.

#include "HubWorld.h"
#include "LoaderWorld.h"
#include "PeerProcess.h"

#include "gen/EventIds.h"

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>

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
    // Each walk of the versions asks five records; a reply that comes late under a load is asked
    // for again.
    const std::string requests = module.command("requests");
    EXPECT_TRUE(std::regex_match(requests, std::regex("75( 25){5,} 73 75 70 71:128 71:72 74 75( 25){5,}"))) << requests;
    EXPECT_EQ(program->log().find("firmware-loader ended without finishing the update"), std::string::npos);
}

TEST_F(HubStartTest, ALoaderKilledMidwayGivesTheRadioBackAndTheMenuSaysFailed)
{
    // The tool, as started, notes its process id and becomes the real one; it is killed while
    // the module erases (its answer held back), with the radio keeper suspended.
    fs::remove(root().path("/usr/bin/firmware-loader"));
    testsupport::writeFile(root().path("/usr/bin/firmware-loader"),
                           std::string("#!/bin/sh\necho $$ > \"$HU_ROOT/tmp/firmware-loader.pid\"\nexec ")
                               + FIRMWARE_LOADER_BINARY + " \"$@\"\n");
    ::chmod(root().path("/usr/bin/firmware-loader").c_str(), 0755);
    fs::create_directories(root().path("/tmp"));
    fs::remove(root().path("/tmp/firmware-loader.pid"));
    gen::MemDeviceState& device = mem<gen::MemDeviceState>();
    gen::MemDynamic& dynamic = mem<gen::MemDynamic>();
    dynamic.RadioKeeperIsSuspended = 1;
    module.command("build 1 23");
    module.command("late erase 5000");
    startProgram();
    set(device.FirmwareLoaderStart, gen::VarFirmwareLoaderStartChanged, gen::FirmwareLoaderType::Telx);
    ASSERT_TRUE(testsupport::eventually([&] { return module.command("requests").find("70") != std::string::npos; }));
    ASSERT_EQ(dynamic.SuspendRadioKeeper, 1);
    ASSERT_EQ(device.FirmwareLoaderState, gen::UpdateState::InProgress);
    const int pid = std::stoi(testsupport::readFile(root().path("/tmp/firmware-loader.pid")));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);

    waitForLog("firmware-loader ended with status 137");
    EXPECT_TRUE(testsupport::eventually([&] {
        return dynamic.SuspendRadioKeeper == 0 && device.FirmwareLoaderState == gen::UpdateState::Failed;
    })) << program->log();
    EXPECT_EQ(device.FirmwareLoaderStart, gen::FirmwareLoaderType::None);
    // The menu may start the update again, and it writes the module whole.
    module.command("late none");
    set(device.FirmwareLoaderStart, gen::VarFirmwareLoaderStartChanged, gen::FirmwareLoaderType::Telx);
    EXPECT_TRUE(testsupport::eventually([&] {
        return device.FirmwareLoaderState == gen::UpdateState::Success
            && device.FirmwareLoaderStart == gen::FirmwareLoaderType::None && dynamic.SuspendRadioKeeper == 0;
    })) << program->log();
    EXPECT_NE(module.command("image"), "-");
}

} // namespace
