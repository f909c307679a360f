// Hardware-information checks and the 1-Wire service writes of the real program, with
// stand-ins of w1-util and firmware-loader: the missing-calibration messages, the product
// revision, the modem descriptor on the script's input, the internal chip in service mode,
// the time limit, and the radio module's update started in the background and reaped.

#include "HubWorld.h"

#include "FactoryUnit.h"
#include "boardinfo.h"

#include "gen/EventIds.h"

#include <csignal>
#include <filesystem>

namespace phtest {
namespace {

using namespace gen;
namespace fs = std::filesystem;

class HardwareInfoTest : public HubWorld {
protected:
    // One run of the tool takes every field, each as its own argument: "revision=1.0" becomes
    // "-wrevision=1.0". The ASSERT leaves only this helper, so after a failed run the test is
    // marked failed but its body goes on.
    void writeRecord(const std::vector<std::string>& fields)
    {
        std::vector<std::string> args;
        for (const std::string& field : fields)
            args.push_back("-w" + field);
        const testsupport::ToolRun run = testsupport::runBoardInfo(args, root());
        ASSERT_EQ(run.status, 0) << run.output;
    }
    MemDeviceState& device { mem<MemDeviceState>() };
};

// The first case zeroes all the calibrations and expects all four messages. The second zeroes just
// one of the two joystick fields, which is enough for message 2 and must not bring the other
// three.
TEST_F(HardwareInfoTest, MissingCalibrationsAreLoggedAndRaiseTheWarning)
{
    const char* const messages[] = {
        "Missing hardware info: Knob calibration", "Missing hardware info: Slider calibration",
        "Missing hardware info: Joystick calibration", "Missing hardware info: Vibration calibration",
    };
    struct Case {
        std::vector<std::string> fields;
        std::vector<int> logged; // indices of the messages
    } const cases[] = {
        { { "knob_position_min=0", "knob_position_max=0", "slider_position_min=0", "slider_position_max=0",
            "zoom_zero_pos_x=0", "zoom_zero_pos_y=0", "bemf_gain=0", "cal_comp=0", "cal_bemf=0" },
          { 0, 1, 2, 3 } },
        { { "zoom_zero_pos_y=0" }, { 2 } },
    };
    for (const Case& c : cases) {
        // Starting each round from a fresh record keeps the first case's zeros out of the second.
        testsupport::provisionFactoryUnit(root());
        writeRecord(c.fields);
        // The block outlives the program, so a warning left at 1 by the round before would pass
        // the check below without the new process raising it.
        device.MissingHardwareInfoWarning = 0;
        startProgram();
        // Nothing is polled here: the warning and the messages must be there by the time
        // startProgram has seen the running line.
        EXPECT_EQ(device.MissingHardwareInfoWarning, 1);
        for (int i = 0; i < 4; ++i) {
            const bool expected = std::find(c.logged.begin(), c.logged.end(), i) != c.logged.end();
            EXPECT_EQ(program->log().find(messages[i]) != std::string::npos, expected) << messages[i];
        }
        // The fields exist and merely hold 0, so the separate message for a missing string must
        // not appear.
        EXPECT_EQ(program->log().find("Missing hardware info string"), std::string::npos);
        stopProgram();
    }
}

// The record and the shared product revision both begin at 1.0 while the printed one says 1.1, so
// the program has to bring both up to 1.1.
TEST_F(HardwareInfoTest, TheProductRevisionFollowsThePrintedOneOnce)
{
    writeRecord({ "revision=1.0" });
    MemStatic& statics = mem<MemStatic>();
    sharedtext::write(statics.PrintRevision, "1.1");
    sharedtext::write(statics.ProductRevision, "1.0");
    startProgram();
    EXPECT_TRUE(eventually([&] { return sharedtext::read(statics.ProductRevision) == "1.1"; }));
    // With the revisions now equal, a further change event must not cause a second update. The
    // round trip in settle lets its handler run before the log lines are counted.
    post(int(VarPrintRevisionChanged), 0, 0);
    settle();
    // Loading the record anew checks what was stored, apart from the shared copy checked above.
    BoardInfo info;
    info.load();
    std::string revision;
    info.getString("revision", revision);
    EXPECT_EQ(revision, "1.1");
    size_t count = 0;
    for (size_t at = program->log().find("Update product revision"); at != std::string::npos;
         at = program->log().find("Update product revision", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(HardwareInfoTest, TheModemDescriptorGoesToW1UtilOnItsInput)
{
    placeStub("/usr/bin/w1-util.py");
    startProgram();
    service.ServiceModeConnectedModemType = ModemType::Telx;
    set(service.ServiceModeWritingToModem1Wire, VarServiceModeWritingToModem1WireChanged, 1);
    // The request flag alone would end the wait too early, since it is taken back before the type
    // as well as after it.
    EXPECT_TRUE(eventually([&] {
        return service.ServiceModeWritingToModem1Wire == 0 && service.ServiceModeConnectedModemType == ModemType::Unknown;
    }));
    EXPECT_EQ(stubArgs("w1-util.py"), "-e\n-m\nmodem\n--\n");
    EXPECT_EQ(stubInput("w1-util.py"), "A\n0\n288000\n3.3V\n3.3V\n50\n200\n\n");
    waitForLog("Modem encryption successful");
    // The handler takes the request back once more after the type; let it end first.
    settle();

    // No modem type: nothing runs, both are taken back.
    set(service.ServiceModeWritingToModem1Wire, VarServiceModeWritingToModem1WireChanged, 1);
    EXPECT_TRUE(eventually([&] { return service.ServiceModeWritingToModem1Wire == 0; }));
    waitForLog("Unknown Modem type");
    EXPECT_EQ(stubArgs("w1-util.py"), "-e\n-m\nmodem\n--\n");
}

TEST_F(HardwareInfoTest, TheInternalChipIsWrittenOnlyInServiceMode)
{
    placeStub("/usr/bin/w1-util.py", "echo initialised");
    startProgram();
    set(service.ServiceMode1WireInitInternal, VarServiceMode1WireInitInternalChanged, 1);
    settle();
    // placeStub removed any earlier argument file, so an empty answer means the script has not
    // run.
    EXPECT_EQ(stubArgs("w1-util.py"), "");
    EXPECT_EQ(service.ServiceMode1WireInitInternal, 1);

    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    // The refused request is still 1, so once service mode is on only its event needs posting
    // again.
    post(int(VarServiceMode1WireInitInternalChanged), 0, 0);
    EXPECT_TRUE(eventually([&] { return service.ServiceMode1WireInitInternal == 0; }));
    EXPECT_EQ(stubArgs("w1-util.py"), "-b\n--\n");
    EXPECT_EQ(sharedtext::read(service.ServiceMode1WireInitInternalLabel), "Start writing to internal 1Wire...");
    waitForLog("Writing to internal 1Wire successful");
    // The script's output went to the log.
    waitForLog("initialised");
}

// The script would sleep 600 s and eventually gives up after 30 s, so a request taken back in time
// can come only from the 10 s limit. The program itself must survive the kill.
TEST_F(HardwareInfoTest, AHangingW1UtilIsKilledAtTheLimit)
{
    placeStub("/usr/bin/w1-util.py", "sleep 600");
    startProgram();
    set(service.ServiceModeEnabled, VarServiceModeEnabledChanged, 1);
    set(service.ServiceMode1WireInitInternal, VarServiceMode1WireInitInternalChanged, 1);
    EXPECT_TRUE(eventually([&] { return service.ServiceMode1WireInitInternal == 0; }));
    waitForLog("w1-util.py did not end within 10000 ms and was killed");
    waitForLog("Error during calling w1-util.py");
    EXPECT_TRUE(program->running());
}

TEST_F(HardwareInfoTest, TheFirmwareLoaderRunsDetachedAndIsReaped)
{
    placeStub("/usr/bin/firmware-loader", "echo $$ > \"$HU_ROOT/loader.pid\"\nsleep 4");
    startProgram();
    set(device.FirmwareLoaderStart, VarFirmwareLoaderStartChanged, FirmwareLoaderType::Telx);
    // This has to be an ASSERT, because std::stoi below throws on an empty string.
    ASSERT_TRUE(eventually([&] { return !file("/loader.pid").empty(); }));
    const pid_t loader = std::stoi(file("/loader.pid"));
    // The handler came back at once: the program serves the next request meanwhile.
    settle();
    EXPECT_EQ(::kill(loader, 0), 0) << "still running";
    EXPECT_EQ(stubArgs("firmware-loader"), "-d\n/dev/ttymxc2\n/usr/lib/firmware/telx4-app.1.22.module\n--\n");
    // A loader that ends without taking the request back is reaped, and the request goes back.
    EXPECT_TRUE(eventually([&] { return device.FirmwareLoaderStart == FirmwareLoaderType::None; }));
    // An ended child keeps its /proc entry until its parent waits for it, so a missing entry
    // proves the reaping.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(loader))) << "reaped, no zombie";
    waitForLog("firmware-loader ended with status 0");

    // One that cannot be started at all.
    fs::remove(root().path("/usr/bin/firmware-loader"));
    set(device.FirmwareLoaderStart, VarFirmwareLoaderStartChanged, FirmwareLoaderType::Telx);
    // A start that fails must release the request just as a finished loader does; the log then
    // shows status 127, the shell's usual code for a command not found.
    EXPECT_TRUE(eventually([&] { return device.FirmwareLoaderStart == FirmwareLoaderType::None; }));
    waitForLog("firmware-loader ended with status 127");
}

} // namespace
} // namespace phtest
