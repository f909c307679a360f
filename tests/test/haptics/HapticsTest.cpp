// haptics as the bench runs it: the real tool in a temporary root whose input nodes are
// simulated force-feedback devices. The test reads what the tool prints and what each device
// recorded.

#include "ChildProgram.h"
#include "PeerProcess.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testsupport::readFile;

namespace {

class HapticsTest : public ::testing::Test {
protected:
    HapticsTest()
    {
        root.exportEnvironment();
        std::filesystem::create_directories(root.path("/dev/input"));
    }

    // A simulated device at /dev/input/<name>.
    void device(const std::string& name, const std::vector<std::string>& options)
    {
        std::vector<std::string> args { root.path("/dev/input/" + name), record(name) };
        args.insert(args.end(), options.begin(), options.end());
        peers.push_back(std::make_unique<testsupport::PeerProcess>("ffdevice.py", args));
    }
    std::string record(const std::string& name) const { return root.path("/" + name + ".record"); }
    std::string recorded(const std::string& name) const { return readFile(record(name)); }

    // Runs the tool to its end; its exit status.
    int run(const std::vector<std::string>& args)
    {
        testsupport::ChildProgram program(HAPTICS_BINARY, args, root.path("/haptics.log"), root.path("/out"),
                                          root.path("/err"));
        return program.wait();
    }
    std::string output() const { return readFile(root.path("/out")); }
    std::string errors() const { return readFile(root.path("/err")); }
    std::string log() const { return readFile(root.path("/haptics.log")); }

    testsupport::TestRoot root { "haptics" };
    std::vector<std::unique_ptr<testsupport::PeerProcess>> peers;
};

TEST_F(HapticsTest, FindsTheCapableDeviceAndPlaysFullStrengthForOneSecond)
{
    device("event4", { "--effects", "0x50,0x51,0x60", "--id", "3" });
    device("event1", { "--no-answer" });
    ASSERT_EQ(run({}), 0) << errors() << log();
    // The silent device prints nothing, whichever order the folder lists them in.
    EXPECT_EQ(output(), "Enabled effects: 0x50, 0x51, 0x60\n"
                        "Using device /dev/input/event4\n"
                        "Setting effect with amplitude 100% (0x007f) and length 1.000s(1000)\n"
                        "Playing effect 3\n");
    EXPECT_EQ(recorded("event4"), "capabilities\n"
                                  "event type=0x15 code=0x60 value=65535\n"
                                  "upload type=0x50 id=-1 length=1000 delay=0 strong=127 weak=0 -> 3\n"
                                  "event type=0x15 code=0x03 value=1\n");
}

TEST_F(HapticsTest, TheSearchSkipsADeviceWithoutEffects)
{
    device("event0", {});
    EXPECT_EQ(run({ "-d", "0" }), 1);
    EXPECT_EQ(output(), "Enabled effects: \n");
    EXPECT_NE(errors().find("Could not find a device with force feedback capabilities"), std::string::npos) << errors();
    EXPECT_NE(log().find("Could not find a device with force feedback capabilities"), std::string::npos) << log();

    device("event7", { "--effects", "0x50" });
    EXPECT_EQ(run({ "-d", "0" }), 0) << errors();
    EXPECT_NE(output().find("Using device /dev/input/event7\n"), std::string::npos) << output();
    EXPECT_NE(recorded("event7").find("upload type=0x50 id=-1 length=0 "), std::string::npos);
}

TEST_F(HapticsTest, StrengthLengthAndTheDeviceArgument)
{
    device("event0", {});
    device("event2", {});
    device("event1", {});
    struct Case {
        std::vector<std::string> args;
        const char* node;
        const char* message;
        const char* upload;
    };
    const Case cases[] = {
        { { "-a", "50", "-d", "0.5", "0" }, "event0", "Setting effect with amplitude 50% (0x003f) and length 0.500s(500)\n",
          "upload type=0x50 id=-1 length=500 delay=0 strong=63 weak=0 -> 0\n" },
        { { "-a", "10", "-d", "0.25", "event2" }, "event2", "Setting effect with amplitude 10% (0x000c) and length 0.250s(250)\n",
          "upload type=0x50 id=-1 length=250 delay=0 strong=12 weak=0 -> 0\n" },
        { { "-a", "0", "-d", "-1", "/dev/input/event1" }, "event1", "Setting effect with amplitude 0% (0x0000) and length -1.000s(0)\n",
          "upload type=0x50 id=-1 length=0 delay=0 strong=0 weak=0 -> 0\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // A device given by name is not asked for its capabilities.
        ASSERT_EQ(run(c.args), 0) << errors();
        EXPECT_EQ(output(), std::string("Using device /dev/input/") + c.node + "\n" + c.message + "Playing effect 0\n");
        EXPECT_EQ(recorded(c.node), std::string("event type=0x15 code=0x60 value=65535\n") + c.upload
                                        + "event type=0x15 code=0x00 value=1\n");
    }
    // A path with a slash is taken as it stands, relative to the working folder.
    EXPECT_EQ(run({ "./dev1" }), 1);
    EXPECT_EQ(output(), "Using device ./dev1\n");
    EXPECT_NE(errors().find("open: No such file or directory"), std::string::npos) << errors();
}

TEST_F(HapticsTest, ARefusedUploadEndsWithIoctl)
{
    device("event3", { "--refuse-upload" });
    EXPECT_EQ(run({ "3" }), 1);
    EXPECT_NE(errors().find("ioctl: Invalid argument"), std::string::npos) << errors();
    EXPECT_NE(log().find("ioctl: Invalid argument"), std::string::npos) << log();
    EXPECT_EQ(output().find("Playing effect"), std::string::npos);
}

TEST_F(HapticsTest, WrongOptionsGiveTheUsage)
{
    device("event0", { "--effects", "0x50" });
    const std::vector<std::vector<std::string>> cases {
        { "-x" }, { "-a" }, { "-a", "101" }, { "-a", "-10" }, { "-d", "70" }, { "-d", "65.536" }, { "-d", "nan" },
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(errors().find("Usage: "), std::string::npos) << errors();
        EXPECT_NE(errors().find("  -a amplitude         in percent [0-100]\n"), std::string::npos);
        EXPECT_EQ(output(), "");
    }
    EXPECT_EQ(recorded("event0"), "");
}

} // namespace
