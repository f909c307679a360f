// firmware-loader as the hardware controller starts it: the real broker and settings
// manager, the radio module peer on its pty, the GPIO folders, the radio keeper played by
// the test. What the module received, the lines' histories, the shared variables and the
// posted events are checked as the GUI, the module and the radio keeper see them.

#include "LoaderWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace fltest {
namespace {

class FirmwareLoaderTest : public LoaderWorld {
protected:
    std::string requests() { return peer("requests"); }
    // The requests with each run of WHO_ARE_YOU counted once: the loader asks again after 50 ms
    // without an answer, which a loaded machine can make of the peer's start.
    std::string requestsOnceAnswered() { return std::regex_replace(requests(), std::regex("75( 75)+"), "75"); }
    // The events of the variables the loader writes, in order (the settings manager posts
    // its own while it starts).
    std::vector<uint32_t> loaderEvents()
    {
        std::vector<uint32_t> ids;
        for (uint32_t id : publishedIds()) {
            if (id == gen::VarSuspendRadioKeeperChanged || id == gen::VarRadioStateChanged
                || id == gen::VarWrongModemVersionChanged || (id >= 1042 && id <= 1044))
                ids.push_back(id);
        }
        return ids;
    }
    void expectFailedWith(int status, const std::string& message)
    {
        EXPECT_EQ(status, 1);
        EXPECT_NE(programLog.find(message), std::string::npos) << programLog;
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Failed);
        EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
    }
};

TEST_F(FirmwareLoaderTest, WrongCommandLinesPrintTheUsageAndTouchNothing)
{
    device.FirmwareLoaderProgress = 42;
    published();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             {}, { "a.module", "b.module" }, { "-v" }, { "-x", "a.module" }, { "a.module", "-d" } }) {
        EXPECT_EQ(runLoader(args), 1);
        EXPECT_NE(programOutput.find("Usage: "), std::string::npos) << programOutput;
        EXPECT_NE(programOutput.find("  -f               force update, even if the version is the same\n"), std::string::npos);
    }
    EXPECT_EQ(device.FirmwareLoaderProgress, 42);
    for (uint32_t id : publishedIds())
        EXPECT_TRUE(id != gen::VarSuspendRadioKeeperChanged && (id < 1042 || id > 1044)) << id;
}

TEST_F(FirmwareLoaderTest, UpdatesTheModuleAndReportsEveryStep)
{
    device.WrongModemVersion = 1;
    device.FirmwareLoaderStart = gen::FirmwareLoaderType::Telx;
    published();
    const std::string image = imageOf(300);
    ASSERT_EQ(update(image), 0) << programLog;
    // After the jump the module is asked who it is and which version it runs.
    // Each walk of the versions asks five records; a reply late under a load is asked for again.
    EXPECT_TRUE(std::regex_match(requestsOnceAnswered(), std::regex("75( 25){5,} 73 75 70 71:128 71:128 71:44 74 75( 25){5,}")))
        << requests();
    EXPECT_EQ(peer("image"), hexOf(image));
    EXPECT_EQ(peer("speeds"), "115200");
    EXPECT_NE(programLog.find("Starting Telx update with /usr/lib/firmware/telx4-app.1.22.module"), std::string::npos);
    EXPECT_NE(programLog.find("File version is '1.23' (parsed as 1.23), TELX version is 1.22"), std::string::npos);
    // Success is told only once the module runs the new image.
    const size_t written = programLog.find("Every block acknowledged, jumping back to main");
    EXPECT_NE(written, std::string::npos) << programLog;
    EXPECT_NE(programLog.find("Update successful, the module runs version 1.23", written), std::string::npos) << programLog;

    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success);
    EXPECT_EQ(device.WrongModemVersion, 0);
    EXPECT_EQ(device.FirmwareLoaderProgress, 100);
    EXPECT_EQ(device.FirmwareLoaderStart, gen::FirmwareLoaderType::None);
    EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
    EXPECT_EQ(dynamic.RadioState, gen::RadioStates::Unknown);
    const std::vector<uint32_t> order { gen::VarSuspendRadioKeeperChanged, gen::VarFirmwareLoaderStateChanged,
                                        gen::VarRadioStateChanged, gen::VarFirmwareLoaderProgressChanged,
                                        gen::VarFirmwareLoaderProgressChanged, gen::VarFirmwareLoaderProgressChanged,
                                        gen::VarRadioStateChanged, gen::VarFirmwareLoaderStateChanged,
                                        gen::VarWrongModemVersionChanged, gen::VarFirmwareLoaderStartChanged,
                                        gen::VarSuspendRadioKeeperChanged };
    EXPECT_EQ(loaderEvents(), order);
}

TEST_F(FirmwareLoaderTest, BlocksAndProgressFollowTheImageLength)
{
    struct Case {
        int length;
        const char* blocks;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        { 256, "71:128 71:128 71:0", { "50%", "100%" } },
        { 0, "71:0", { "0%" } },
        { 1280, "71:128 71:128 71:128 71:128 71:128 71:128 71:128 71:128 71:128 71:128 71:0",
          { "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%" } },
    };
    for (const Case& c : cases) {
        peer("program main");
        peer("version 1 22");
        const std::string image = imageOf(c.length);
        ASSERT_EQ(update(image), 0) << programLog;
        const std::string all = requests();
        EXPECT_NE(all.find(std::string("70 ") + c.blocks + " 74"), std::string::npos) << c.length << ": " << all;
        EXPECT_EQ(peer("image"), hexOf(image)) << c.length;
        for (const std::string& percent : c.logged)
            EXPECT_EQ(countOf(programLog, "] " + percent + "\n") + countOf(programLog, " " + percent + "\n"), 1)
                << c.length << " " << percent << "\n" << programLog;
    }
}

TEST_F(FirmwareLoaderTest, EqualVersionsNeedForce)
{
    ASSERT_EQ(update(imageOf(10), { "-v" }, "1.22"), 0) << programLog;
    EXPECT_EQ(countOf(requests(), "73"), 0);
    // The trace shows every frame both ways.
    EXPECT_EQ(programOutput.substr(0, 19), ">23 c1 01 00 75 a6 ") << programOutput;
    EXPECT_NE(programOutput.find("\n<3a c2 04 00 75 00 07 a6 "), std::string::npos) << programOutput;
    EXPECT_NE(programLog.find("Version is identical and update isn't forced, nothing to do."), std::string::npos);
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success);
    EXPECT_EQ(peer("image"), "-");

    // The option after the operand counts as well.
    ASSERT_EQ(update(imageOf(10), { "-f" }, "1.22"), 0) << programLog;
    EXPECT_NE(requestsOnceAnswered().find("73 75 70 71:10 74"), std::string::npos);
    EXPECT_EQ(peer("image"), hexOf(imageOf(10)));
}

TEST_F(FirmwareLoaderTest, AModuleInItsBootloaderIsRecovered)
{
    peer("program boot");
    ASSERT_EQ(update(imageOf(20), {}, "1.22"), 0) << programLog;
    EXPECT_NE(programLog.find("Not in main, maybe we are recovering?"), std::string::npos);
    EXPECT_TRUE(std::regex_match(requestsOnceAnswered(), std::regex("75 70 71:20 74 75( 25){5,}"))) << requests();
}

TEST_F(FirmwareLoaderTest, ModuleFaultsFailTheUpdate)
{
    struct Case {
        const char* setup;
        const char* message;
    };
    const Case cases[] = {
        { "program 1234", "Wrong program index 1234 for bootloader (should be a606)" },
        { "fault silent", "No response to WHO_ARE_YOU" },
        { "fault drop 1", "Too many retries, giving up." },
        { "fault lastfail", "Transfer failed" },
        // The program leads its session: the line must not become its terminal, whose
        // hang-up would end it mid-update with the radio keeper still suspended.
        { "fault hangup 1", "Too many retries, giving up." },
    };
    for (const Case& c : cases) {
        peer("program main");
        peer("fault none");
        peer(c.setup);
        expectFailedWith(update(imageOf(300)), c.message);
        EXPECT_EQ(device.FirmwareLoaderProgress, 100) << c.setup;
        EXPECT_EQ(device.FirmwareLoaderStart, gen::FirmwareLoaderType::None) << c.setup;
    }
    // The block after the dropped one was never sent.
    peer("program main");
    peer("fault drop 1");
    update(imageOf(300));
    EXPECT_NE(requests().rfind("70 71:128 71:128 71:128 71:128"), std::string::npos);
    EXPECT_EQ(countOf(requests().substr(requests().rfind("70 ")), "71:44"), 0);
}

TEST_F(FirmwareLoaderTest, AReplyCountsOnlyForTheBlockItAnswers)
{
    // Replies late inside the window or repeated after it: a repeated reply still names the
    // sequence of the block it answered, and taken for the next block's it had that block's
    // data sent under a used sequence, which the module drops as a resend.
    const char* cases[][2] = {
        { "repeat 2 30", "late 3 60" },
        { "repeat 0 5", "repeat 1 100" },
        { "late 1 100", "repeat 6 20" },
        { "repeat 7 10", "late erase 500" },
    };
    const std::string image = imageOf(1000);
    for (const auto& c : cases) {
        peer("program main");
        peer("version 1 22");
        peer("late none");
        peer(std::string(c[0]));
        peer(std::string(c[1]));
        ASSERT_EQ(update(image), 0) << c[0] << ", " << c[1] << "\n" << programLog;
        EXPECT_EQ(peer("image"), hexOf(image)) << c[0] << ", " << c[1];
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success);
    }
    // The erase reply once more just after the first block went out, that block's own answer
    // only after the window, and the next block the end, whose answer does not show whether
    // the module took it or took it for the first one sent again.
    for (int length : { 128, 200 }) {
        peer("reset");
        peer("spoil 0 echo");
        peer("late 0 200");
        ASSERT_EQ(update(imageOf(length)), 0) << length << "\n" << programLog;
        EXPECT_EQ(peer("image"), hexOf(imageOf(length))) << length;
    }
}

TEST_F(FirmwareLoaderTest, RepeatedLostAndSpoiltRepliesNeverShortenTheImage)
{
    // Each reply of the module (every request's, or one block's) repeated, late, lost or
    // spoilt. The image has seven full blocks and a short one; the loader must take for each
    // request only the reply that answers it: the image lands whole with the version check
    // passed, or the run fails with its cause, and a success never comes with a short flash.
    struct Case {
        std::vector<std::string> setup;
        const char* failure; // nullptr: the update succeeds
    };
    const std::vector<Case> cases {
        { { "repeat all 1 1" }, nullptr },
        { { "repeat all 2 1" }, nullptr },
        { { "repeat all 3 1" }, nullptr },
        { { "repeat all 5 2" }, nullptr },
        { { "repeat all 8 3" }, nullptr },
        { { "repeat all 20 1" }, nullptr },
        { { "repeat all 60 1" }, nullptr },
        { { "repeat all 60 3" }, nullptr },
        { { "stale 1" }, nullptr },
        { { "stale 2" }, nullptr },
        { { "stale 3" }, nullptr },
        // The reply before a block once more just after the block went out, the block's own
        // answer after it: within the window, after it, and for the last block.
        { { "spoil 0 echo", "late 0 30" }, nullptr },
        { { "spoil 0 echo", "late 0 200" }, nullptr },
        { { "spoil 0 echo", "late 0 30", "repeat all 8 3" }, nullptr },
        { { "spoil 3 echo", "late 3 30" }, nullptr },
        { { "spoil 3 echo", "late 3 200" }, nullptr },
        { { "spoil 7 echo", "late 7 30" }, nullptr },
        { { "repeat all 2 2", "spoil 3 lose" }, nullptr },
        { { "late 3 60" }, nullptr },
        { { "late 2 200" }, nullptr },
        { { "late 7 200" }, nullptr },
        { { "spoil 2 lose" }, nullptr },
        { { "spoil 7 lose" }, nullptr },
        { { "spoil 4 corrupt" }, nullptr },
        { { "spoil 5 cut" }, nullptr },
        { { "spoil 6 cut", "repeat all 1 3" }, nullptr },
        { { "spoil 7 corrupt", "stale 2" }, nullptr },
        { { "spoil 3 refuse" }, nullptr },
        { { "spoil 7 refuse", "repeat all 3 1" }, nullptr },
        { { "spoil erase corrupt" }, "Erase failed" },
        { { "fault drop 3", "repeat all 2 1" }, "Too many retries, giving up." },
        { { "fault lastfail", "stale 1" }, "Transfer failed" },
    };
    const std::string image = imageOf(1000);
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& command : c.setup)
            name += command + "; ";
        peer("program main");
        peer("version 1 22");
        peer("fault none");
        peer("late none");
        for (const std::string& command : c.setup)
            peer(command);
        const int status = update(image);
        const std::string held = peer("image");
        if (status == 0) {
            EXPECT_EQ(held, hexOf(image)) << name << "success with " << held.size() / 2 << " bytes\n" << programLog;
        }
        if (c.failure) {
            expectFailedWith(status, c.failure);
        } else {
            EXPECT_EQ(status, 0) << name << "\n" << programLog;
            EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success) << name;
        }
    }
}

// One test per sequence form: each waits out many acknowledgement windows.
class RepeatedRepliesTest : public FirmwareLoaderTest, public testing::WithParamInterface<const char*> {};

TEST_P(RepeatedRepliesTest, RepeatedAndStaleRepliesStillWriteTheWholeImage)
{
    // Replies repeated after the next requests went out, or an earlier one sent again before
    // each, some of them with a block's own answer spoilt or lost: with a module that picks
    // its bytes at random or in turn, an acknowledgement of an earlier block reads as this
    // one's, and only when it came and what the block's next sending brings tell them apart.
    const std::vector<std::vector<std::string>> faults {
        { "repeat all 60 3" }, { "repeat all 20 1" }, { "repeat all 8 3" }, { "stale 2" },
        { "stale 3" },         { "stale 2", "spoil 4 corrupt" }, { "repeat all 30 2", "spoil 3 lose" },
        { "spoil 0 echo", "late 0 30" }, { "spoil 0 echo", "late 0 200" },
    };
    const std::string image = imageOf(6000);
    for (const std::vector<std::string>& fault : faults) {
        std::string name = std::string(GetParam()) + "; ";
        peer("reset");
        peer(GetParam());
        for (const std::string& command : fault) {
            peer(command);
            name += command + "; ";
        }
        const int status = update(image);
        EXPECT_EQ(peer("image"), hexOf(image)) << name << "\n" << programLog;
        EXPECT_EQ(status, 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RepeatedRepliesTest,
                         testing::Values("sequence random 7", "sequence alternate 5a a5", "sequence alternate 00 01",
                                         "sequence count fd"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name.substr(name.find('_') + 1);
                         });

TEST_F(FirmwareLoaderTest, TheVersionWalkTakesOnlyTheRecordsItAsksFor)
{
    // Repeated and late replies during both walks: the one before the update finds the
    // versions equal and leaves the module alone, the one after it finds the new version.
    for (const char* repeat : { "repeat all 1 1", "repeat all 2 2", "repeat all 4 3", "repeat all 9 1", "stale 1",
                                "stale 2", "stale 4" }) {
        peer("program main");
        peer("version 1 22");
        peer("late none");
        peer(repeat);
        const int jumps = countOf(requests(), "73");
        ASSERT_EQ(update(imageOf(300), {}, "1.22"), 0) << repeat << "\n" << programLog;
        EXPECT_NE(programLog.find("Version is identical"), std::string::npos) << repeat << "\n" << programLog;
        EXPECT_EQ(countOf(requests(), "73"), jumps) << repeat;
        EXPECT_EQ(update(imageOf(300)), 0) << repeat << "\n" << programLog;
        EXPECT_EQ(peer("image"), hexOf(imageOf(300))) << repeat;
        EXPECT_NE(programLog.find("TELX version is 1.22"), std::string::npos) << repeat << "\n" << programLog;
    }
}

TEST_F(FirmwareLoaderTest, SuccessOnlyWhenTheModuleRunsTheNewImage)
{
    struct Case {
        const char* setup;
        const char* message;
    };
    const Case cases[] = {
        { "fault stay", "The module did not start the new image (program index a606)" },
        { "build 1 22", "The module runs version 1.22 after the update, not 1.23" },
    };
    for (const Case& c : cases) {
        peer("program main");
        peer("version 1 22");
        peer("fault none");
        placeFirmware(firmwareFile(imageOf(300), "1.23"));
        peer("build 1 23");
        peer(c.setup);
        expectFailedWith(runLoader({ firmwarePath }), c.message);
        EXPECT_EQ(countOf(programLog, "Every block acknowledged"), 1) << programLog;
        EXPECT_EQ(countOf(programLog, "successful"), 0) << programLog;
        EXPECT_EQ(device.WrongModemVersion, 0) << c.setup;
    }
}

TEST_F(FirmwareLoaderTest, AFailedUpdateLeavesTheModuleForTheNextOne)
{
    // Each failure after the jump leaves the module in its bootloader, never started on a part
    // of the image; the next update finds it there and writes it whole.
    struct Case {
        std::vector<std::string> setup;
        const char* message;
        bool startedMain; // JUMP_TO_MAIN went out: every block had been acknowledged
        std::vector<std::string> recovery;
    };
    const std::vector<Case> cases {
        { { "spoil erase lose" }, "Erase failed", false, {} },
        { { "fault drop 3" }, "Too many retries, giving up.", false, {} },
        { { "spoil 3 deny" }, "Too many retries, giving up.", false, {} },
        { { "fault hangup 3" }, "Too many retries, giving up.", false, { "comeback" } },
        { { "fault lastfail" }, "Transfer failed", false, {} },
        { { "spoil 7 stale" }, "The module did not start the new image (program index a606)", true, {} },
        { { "fault stay" }, "The module did not start the new image (program index a606)", true, {} },
    };
    const std::string image = imageOf(1000);
    for (const Case& c : cases) {
        const std::string name = c.setup.front();
        peer("reset");
        for (const std::string& command : c.setup)
            peer(command);
        expectFailedWith(update(image), c.message);
        const std::string failed = requests();
        EXPECT_EQ(countOf(failed.substr(failed.rfind("70")), "74"), c.startedMain ? 1 : 0) << name << ": " << failed;
        EXPECT_EQ(countOf(programLog, "successful"), 0) << name << "\n" << programLog;

        peer("fault none");
        peer("late none");
        for (const std::string& command : c.recovery)
            peer(command);
        ASSERT_EQ(update(image), 0) << name << "\n" << programLog;
        EXPECT_NE(programLog.find("Not in main, maybe we are recovering?"), std::string::npos) << name << "\n" << programLog;
        EXPECT_EQ(peer("image"), hexOf(image)) << name;
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success) << name;
    }
}

TEST_F(FirmwareLoaderTest, AKilledUpdateIsFoundByTheNextStart)
{
    // Killed while the module erases (its answer held back): the radio keeper stays
    // suspended and the module sits in its bootloader with no image.
    const std::string image = imageOf(300);
    auto killMidUpdate = [&] {
        peer("program main");
        peer("late erase 5000");
        placeFirmware(firmwareFile(image, "1.23"));
        peer("build 1 23");
        dynamic.RadioKeeperIsSuspended = 1;
        const int erases = countOf(requests(), "70");
        auto program = startLoader({ firmwarePath });
        ASSERT_TRUE(eventually([&] { return countOf(requests(), "70") > erases || !program->running(); }));
        program->signal(SIGKILL);
        EXPECT_EQ(finishLoader(*program), 128 + SIGKILL) << programLog;
        ASSERT_EQ(dynamic.SuspendRadioKeeper, 1);
        ASSERT_EQ(device.FirmwareLoaderState, gen::UpdateState::InProgress);
        peer("late none");
    };

    // The radio keeper's start ends the suspension, and the menu shows the update failed.
    killMidUpdate();
    ASSERT_EQ(runLoader({ "-r" }), 0) << programLog;
    EXPECT_NE(programLog.find("The last update of the radio module was interrupted: the radio keeper takes the module back"),
              std::string::npos)
        << programLog;
    EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Failed);
    EXPECT_EQ(device.FirmwareLoaderStart, gen::FirmwareLoaderType::None);
    // Found once: a second start finds nothing to end.
    ASSERT_EQ(runLoader({ "-r" }), 0) << programLog;
    EXPECT_EQ(countOf(programLog, "interrupted"), 0) << programLog;

    // The update's own next start writes the module whole again.
    killMidUpdate();
    ASSERT_EQ(runLoader({ firmwarePath }), 0) << programLog;
    EXPECT_NE(programLog.find("The last update of the radio module was interrupted: the module is written again"),
              std::string::npos)
        << programLog;
    EXPECT_NE(programLog.find("Not in main, maybe we are recovering?"), std::string::npos);
    EXPECT_EQ(peer("image"), hexOf(image));
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success);
    EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
}

TEST_F(FirmwareLoaderTest, ASecondRunLeavesTheFirstOneAlone)
{
    peer("late erase 5000");
    placeFirmware(firmwareFile(imageOf(300), "1.23"));
    dynamic.RadioKeeperIsSuspended = 1;
    auto first = startLoader({ firmwarePath });
    ASSERT_TRUE(eventually([&] { return countOf(requests(), "70") == 1 || !first->running(); }));
    // Held midway for as long as the second runs take, however slowly they start.
    first->signal(SIGSTOP);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> { { firmwarePath }, { "-r" } }) {
        auto second = startLoader(args, "second-loader");
        finishLoader(*second, "second-loader");
        EXPECT_NE(programLog.find("firmware-loader is running already"), std::string::npos) << programLog;
        EXPECT_EQ(dynamic.SuspendRadioKeeper, 1);
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::InProgress);
    }
    first->signal(SIGCONT);
    EXPECT_EQ(finishLoader(*first), 1);
    EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
}

TEST_F(FirmwareLoaderTest, BadChecksumsAreRetried)
{
    peer("fault checksum 2");
    ASSERT_EQ(update(imageOf(130)), 0) << programLog;
    EXPECT_EQ(requests().substr(0, 9), "75 75 75 ");
    EXPECT_EQ(peer("image"), hexOf(imageOf(130)));
}

TEST_F(FirmwareLoaderTest, ABadFileLeavesModuleAndRadioKeeperAlone)
{
    placeFirmware("{\"public\": {\"AppName\": \"TELX-3\"}, \"private\": {\"fileSize\": 0, \"fileCRC\": 0}}\n");
    published();
    EXPECT_EQ(runLoader({ firmwarePath }), 1);
    EXPECT_NE(programLog.find("Wrong module, only TELX-4 is supported."), std::string::npos);
    EXPECT_EQ(requests(), "");
    EXPECT_EQ(line(7, 1, true), "");
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Failed);
    const std::vector<uint32_t> ids = loaderEvents();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), gen::VarSuspendRadioKeeperChanged), 0);
}

TEST_F(FirmwareLoaderTest, RadioKeeperHandshake)
{
    placeFirmware(firmwareFile(imageOf(5), "1.22"));
    ASSERT_EQ(runLoader({ firmwarePath }, Keeper::OnRequest), 0) << programLog;
    EXPECT_NE(programLog.find("Suspending radio keeper"), std::string::npos);

    dynamic.RadioKeeperIsSuspended = 0;
    const std::string enableBefore = line(7, 1, true);
    device.FirmwareLoaderStart = gen::FirmwareLoaderType::Telx;
    published();
    EXPECT_EQ(runLoader({ firmwarePath }, Keeper::Never), 1);
    EXPECT_NE(programLog.find("radio-keeper didn't suspend within one second"), std::string::npos);
    const std::vector<uint32_t> order { gen::VarSuspendRadioKeeperChanged, gen::VarFirmwareLoaderStateChanged,
                                        gen::VarFirmwareLoaderStartChanged, gen::VarSuspendRadioKeeperChanged };
    EXPECT_EQ(loaderEvents(), order);
    EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Failed);
    EXPECT_EQ(device.FirmwareLoaderProgress, 100);
    EXPECT_EQ(dynamic.SuspendRadioKeeper, 0);
    EXPECT_EQ(line(7, 1, true), enableBefore);
}

TEST_F(FirmwareLoaderTest, LinesTakeTheirValuesInOrder)
{
    ASSERT_EQ(update(imageOf(5), {}, "1.22"), 0) << programLog;
    // Outputs requested active low at 1; the switches then set; the module pulsed on, held off
    // at the end.
    for (int offset : { 1, 6, 7, 14, 15, 8 })
        EXPECT_EQ(line(7, offset), "") << "released " << offset;
    EXPECT_EQ(line(7, 1, true), "1\n1\n0\n1\n");
    EXPECT_EQ(line(7, 6, true), "1\n0\n");
    EXPECT_EQ(line(7, 7, true), "1\n0\n");
    EXPECT_EQ(line(7, 14, true), "1\n1\n");
    EXPECT_EQ(line(7, 15, true), "1\n1\n");
    EXPECT_EQ(line(7, 8, true), "0\n");
    for (int offset : { 1, 6, 7, 14, 15, 8 })
        EXPECT_EQ(testsupport::readFile(root().path("/dev/gpiochip7/" + std::to_string(offset) + ".active_low")), "1\n")
            << offset;
    EXPECT_EQ(testsupport::readFile(root().path("/dev/gpiochip0/19.active_low")), "0\n");
}

} // namespace
} // namespace fltest
