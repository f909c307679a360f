#include "BootPeer.h"
#include "TestRoot.h"
#include "UpdateFileWriter.h"
#include "VLinkBus.h"
#include "vlinkboot.h"
#include "vlinkhostupdate.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using updatefile::Section;

std::vector<std::string> updateLogs;

int recordLog(unsigned, const char*, int, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    updateLogs.emplace_back(text);
    return 0;
}

// The device entry the engine updates.
struct DeviceEntry : VLinkUpdateDevice {
    bool secondControllerPresentAt(uint8_t address) const override { return secondAddress && address == *secondAddress; }
    void setUpdateProgress(int percent) override
    {
        if (progress.empty() || progress.back() != percent)
            progress.push_back(percent);
    }
    void setUpdateFlag(bool flag) override { updateFlag = flag; }

    std::optional<uint8_t> secondAddress;
    std::vector<int> progress;
    bool updateFlag { false };
};

class HostUpdate : public VLinkBus {
protected:
    static constexpr uint8_t Address = 24;
    static constexpr uint8_t MainId = 0x31;
    static constexpr uint8_t BootId = 0x62;
    static constexpr int64_t Tick = 3'000'000;  // the owner steps every 3 ms

    HostUpdate()
    {
        dir = scratch.folder();
        path = (dir / "vlink.xjq").string();
        device.identity = peer::Identity { Address, MainId, 0x4321 };
        device.identity.major = 2;
        device.identity.minor = 1;
        device.infoByte = BootId;
        engine.setLogCallback(recordLog);
        updateLogs.clear();
    }

    void SetUp() override
    {
        VLinkBus::SetUp();
        main.id = MainId;
        main.name = "Motor";
        main.major = 3;
        main.lines = updatefile::lines(6, 5);
        boot.id = BootId;
        boot.name = "Motor boot";
        boot.lines = updatefile::lines(3, 200);
    }

    void writeFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // The device announces itself and tells its device info.
    Knot* joinDevice()
    {
        deliver(peer::announce(device.identity));
        deliver(device.infoFrame());
        return vlink_find_knot(Address);
    }

    // Frames the unit sent go to the device; its answers come back, each followed by the reply
    // bits the owner hands the engine.
    void pump()
    {
        while (cursor < sent.size()) {
            const CanFrame frame = sent[cursor++];
            for (const CanFrame& answer : device.answer(frame)) {
                deliver(answer);
                engine.handleEvent(vlink_boot_take_update_flags());
            }
        }
    }

    // Runs an armed update to its end; false when it did not end within the given time.
    bool runUpdate(Knot* knot, const std::vector<uint8_t>& targets, int64_t limit = 600'000'000'000)
    {
        const int64_t start = clock;
        engine.arm();
        while (clock - start < limit) {
            const int done = engine.step(path, knot, &entry, targets);
            pump();
            if (done)
                return true;
            clock += Tick;
        }
        return false;
    }

    std::vector<peer::Heard> bootFrames(unsigned subkind) const
    {
        std::vector<peer::Heard> out;
        for (const peer::Heard& h : sentOfKind(5))
            if (h.subkind == subkind)
                out.push_back(h);
        return out;
    }

    // The image a section should leave in the device, by flash address.
    static std::map<uint32_t, std::vector<uint8_t>> imageOf(const Section& s)
    {
        std::map<uint32_t, std::vector<uint8_t>> out;
        for (size_t n = 0; n < s.lines.size(); ++n)
            out[updatefile::address(unsigned(n))] = s.lines[n];
        return out;
    }

    bool loggedUpdate(const std::string& text) const
    {
        return std::find(updateLogs.begin(), updateLogs.end(), text) != updateLogs.end();
    }

    // The update file, removed with the test.
    testsupport::TestRoot scratch { "vlink-hostupdate" };
    fs::path dir;
    std::string path;
    int64_t clock { 1'000'000'000 };
    // Moves the clock on at every look of the engine (0: it stands between steps).
    int64_t lookStep { 0 };
    int finishedCalls { 0 };
    VLinkHostUpdate engine { [this] { ++finishedCalls; }, [] { return true; }, [this] { return clock += lookStep; } };
    peer::BootDevice device;
    DeviceEntry entry;
    Section main, boot;
};

TEST_F(HostUpdate, ProgramsBootloaderThenMainAndTheDeviceHoldsTheFilesImage)
{
    writeFile(updatefile::build({ main, boot }));
    Knot* knot = joinDevice();
    ASSERT_NE(knot, nullptr);

    ASSERT_TRUE(runUpdate(knot, { BootId, MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    EXPECT_EQ(VLinkHostUpdate::statusText(engine.result()), "Update completed");
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(engine.finished());
    EXPECT_EQ(engine.partCount(), 2);
    EXPECT_TRUE(entry.updateFlag);
    EXPECT_FALSE(vlink_boot_updating());

    // Bootloader (mode 2) first, then main (mode 1); each enter names type, serial and lines.
    ASSERT_EQ(device.enters.size(), 2u);
    EXPECT_EQ(device.enters[0].mode, 2);
    EXPECT_EQ(device.enters[0].lines, 3);
    EXPECT_EQ(device.enters[1].mode, 1);
    EXPECT_EQ(device.enters[1].lines, 6);
    for (const auto& e : device.enters) {
        EXPECT_EQ(e.type, MainId);
        EXPECT_EQ(e.serial, 0x4321);
    }
    EXPECT_EQ(device.image[2], imageOf(boot));
    EXPECT_EQ(device.image[1], imageOf(main));

    // Only the last line of each part carries the last-line flag.
    ASSERT_EQ(device.programs.size(), 9u);
    for (size_t i = 0; i < device.programs.size(); ++i)
        EXPECT_EQ(device.programs[i].last, i == 2 || i == 8) << i;
    EXPECT_EQ(device.partFrames, 9 * 8);

    // Progress of the main part climbs to 100.
    ASSERT_FALSE(entry.progress.empty());
    EXPECT_EQ(entry.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(entry.progress.end() - 6, entry.progress.end()));
    EXPECT_TRUE(loggedUpdate("Vlink Update: 100/100 of DevId: 31 (" + updatefile::padded("Motor", 29) + ")"));
    EXPECT_TRUE(loggedUpdate("Update completed"));
}

TEST_F(HostUpdate, ASecondControllerIsProgrammedFirstOrSkippedWithoutItsSection)
{
    constexpr uint8_t SecondId = 0x55;
    Section second;
    second.id = SecondId;
    second.name = "Second controller";
    second.lines = updatefile::lines(2, 77);
    device.infoFlags = 0x02;
    entry.secondAddress = SecondId;

    writeFile(updatefile::build({ main, boot, second }));
    Knot* knot = joinDevice();
    ASSERT_TRUE(runUpdate(knot, { SecondId, BootId, MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    ASSERT_EQ(device.enters.size(), 3u);
    EXPECT_EQ(device.enters[0].mode, VLinkHostUpdate::SecondControllerPart);
    EXPECT_EQ(device.image[3], imageOf(second));
    EXPECT_EQ(device.image[2], imageOf(boot));
    EXPECT_EQ(device.image[1], imageOf(main));

    // A file without that controller's section updates the rest.
    device.enters.clear();
    device.image.clear();
    writeFile(updatefile::build({ main, boot }));
    ASSERT_TRUE(runUpdate(knot, { SecondId, MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    ASSERT_EQ(device.enters.size(), 1u);
    EXPECT_EQ(device.enters[0].mode, VLinkHostUpdate::MainPart);
    EXPECT_EQ(device.image[1], imageOf(main));

    // A controller the device did not report is no part of this device.
    entry.secondAddress.reset();
    ASSERT_TRUE(runUpdate(knot, { SecondId, MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateIncompatible);
}

TEST_F(HostUpdate, ALineRefusedOnceIsSentAgainWhole)
{
    writeFile(updatefile::build({ main, boot }));
    device.nakOnce = { updatefile::address(2) };
    Knot* knot = joinDevice();

    ASSERT_TRUE(runUpdate(knot, { MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    EXPECT_EQ(device.image[1], imageOf(main));
    ASSERT_EQ(device.programs.size(), 7u);
    EXPECT_EQ(device.programs[2].address, updatefile::address(2));
    EXPECT_EQ(device.programs[3].address, updatefile::address(2));
    EXPECT_TRUE(device.programs[3].partsComplete) << "the parts came again before the repeated request";
    EXPECT_EQ(device.partFrames, 7 * 8);
    EXPECT_TRUE(loggedUpdate("resend the complete line!"));
}

TEST_F(HostUpdate, AnUnansweredRequestIsRepeatedAloneWithTheLinesChecksum)
{
    writeFile(updatefile::build({ main, boot }));
    device.ignoreOnce = { updatefile::address(4) };
    Knot* knot = joinDevice();

    ASSERT_TRUE(runUpdate(knot, { MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    EXPECT_EQ(device.image[1], imageOf(main));
    ASSERT_EQ(device.programs.size(), 7u);
    EXPECT_EQ(device.programs[5].address, updatefile::address(4));
    EXPECT_EQ(device.partFrames, 6 * 8) << "no part was sent twice";
    EXPECT_TRUE(loggedUpdate("timeout! retry only address!"));
    EXPECT_FALSE(loggedUpdate("resend the complete line!"));
}

TEST_F(HostUpdate, ADamagedFileIsRefusedBeforeAnythingIsErased)
{
    std::string text = updatefile::build({ main, boot });
    const size_t at = text.rfind("SB31");
    text[at + 40] = text[at + 40] == 'A' ? 'B' : 'A';
    writeFile(text);
    Knot* knot = joinDevice();

    EXPECT_FALSE(engine.checkFile(path));
    EXPECT_EQ(engine.result(), VLinkUpdateInvalid);
    ASSERT_TRUE(runUpdate(knot, { MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateInvalid);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(bootFrames(0).empty()) << "no bootloader entry";
    EXPECT_TRUE(device.programs.empty());
    EXPECT_TRUE(loggedUpdate("Vlink Update failed! Reason : Invalid file, NumberOfLines : 0 \n"));
}

// The check of a large file runs in slices of the owner's loop: checking meanwhile, a device
// chosen meanwhile is selected when the check ends.
TEST_F(HostUpdate, ALargeFileIsCheckedInSlicesAndTheDeviceSelectedAfter)
{
    main.lines = updatefile::lines(4000, 5);
    writeFile(updatefile::build({ main, boot }));
    struct Case {
        uint8_t device;
        int result;
    };
    for (const Case& c : { Case { MainId, VLinkUpdateFileOk }, Case { 0x77, VLinkUpdateIncompatible } }) {
        // A clock that moves on 1 ms at every look: a slice is over after two looks.
        int64_t now = 0;
        VLinkHostUpdate sliced(nullptr, nullptr, [&] { return now += 1'000'000; });
        ASSERT_TRUE(sliced.checkFile(path));
        EXPECT_TRUE(sliced.checking());
        EXPECT_EQ(sliced.result(), VLinkUpdateChecking);
        EXPECT_TRUE(sliced.selectDevice(c.device));
        EXPECT_EQ(sliced.result(), VLinkUpdateChecking);
        int slices = 1;
        while (sliced.checking() && slices < 1000) {
            sliced.continueCheck();
            ++slices;
        }
        EXPECT_GT(slices, 10) << "4000 lines, 128 a slice";
        EXPECT_EQ(sliced.result(), c.result);
    }
}

// At an update's start the file is checked again, in slices of the owner's steps; the update
// goes on once the check has passed.
TEST_F(HostUpdate, TheCheckAtTheStartRunsOverSeveralStepsAndTheUpdateFollows)
{
    main.lines = updatefile::lines(3000, 5);
    writeFile(updatefile::build({ main, boot }));
    Knot* knot = joinDevice();
    lookStep = 1'000'000;
    engine.arm();
    int checkingSteps = 0;
    while (engine.step(path, knot, &entry, { BootId, MainId }) == 0 && engine.checking()) {
        EXPECT_EQ(engine.result(), VLinkUpdateChecking);
        ++checkingSteps;
        clock += Tick;
    }
    EXPECT_GT(checkingSteps, 5);
    EXPECT_TRUE(device.enters.empty()) << "nothing asked of the device while the file is checked";
    lookStep = 0;
    int64_t steps = 0;
    while (engine.step(path, knot, &entry, { BootId, MainId }) == 0 && ++steps < 1'000'000) {
        pump();
        clock += Tick;
    }
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    EXPECT_EQ(device.image[1], imageOf(main));
}

TEST_F(HostUpdate, ADeviceThatFallsSilentEndsTheUpdateInBoundedTime)
{
    writeFile(updatefile::build({ main, boot }));
    device.silentAfter = 3;
    Knot* knot = joinDevice();

    const int64_t start = clock;
    ASSERT_TRUE(runUpdate(knot, { MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateTimedOut);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_FALSE(vlink_boot_updating());
    // 120 repeats of 500 ms each after the last acknowledged line, and little more.
    EXPECT_LE(clock - start, int64_t(62) * 1'000'000'000);
    // A time-out repeats the program request alone: the fourth line's parts went out once.
    const auto programs = bootFrames(31);
    ASSERT_EQ(programs.size(), 3u + 1u + 120u);
    EXPECT_EQ(sentOfKind(5).size() - bootFrames(1).size() - bootFrames(0).size() - programs.size(), 4u * 8u);
    EXPECT_TRUE(loggedUpdate("timeout! retry only address!"));
    EXPECT_EQ(device.image[1].size(), 3u);
}

// Each wait around the bootloader entry ends: no answer, an answer without erase, or an error.
TEST_F(HostUpdate, BootloaderEntryFailuresEndInBoundedTime)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> answers;
        int result;
        size_t enters;
        int64_t seconds;  // simulated time the update may take at most
    };
    const Case cases[] = {
        { "never answers", {}, VLinkUpdateBootloaderError, 10, 7 },
        { "started, never erased", { 42 }, VLinkUpdateEraseFailed, 1, 17 },
        { "start refused each time", { 99 }, VLinkUpdateBootloaderError, 10, 7 },
        { "jumps to its bootloader, then silence", { 6 }, VLinkUpdateBootloaderError, 30, 17 },
    };
    writeFile(updatefile::build({ main, boot }));
    Knot* knot = joinDevice();
    for (const Case& c : cases) {
        device.enters.clear();
        device.enterAnswers = c.answers;
        const int64_t start = clock;
        ASSERT_TRUE(runUpdate(knot, { MainId }, 60'000'000'000)) << c.what;
        EXPECT_EQ(engine.result(), c.result) << c.what;
        EXPECT_EQ(device.enters.size(), c.enters) << c.what;
        EXPECT_LE(clock - start, c.seconds * 1'000'000'000) << c.what;
        EXPECT_TRUE(device.programs.empty()) << c.what;
        EXPECT_FALSE(vlink_boot_updating()) << c.what;
    }
}

TEST_F(HostUpdate, FailuresBeforeAnyRequest)
{
    // No knot: the device has left the bus.
    writeFile(updatefile::build({ main, boot }));
    engine.arm();
    EXPECT_EQ(engine.step(path, nullptr, &entry, { MainId }), 1);
    EXPECT_EQ(engine.result(), VLinkUpdateDeviceNotFound);

    // A file without the device's own section.
    writeFile(updatefile::build({ boot }));
    Knot* knot = joinDevice();
    ASSERT_TRUE(runUpdate(knot, { BootId }));
    EXPECT_EQ(engine.result(), VLinkUpdateTooOld);
    EXPECT_TRUE(bootFrames(0).empty());

    // No file at all.
    fs::remove(path);
    ASSERT_TRUE(runUpdate(knot, { MainId }));
    EXPECT_EQ(engine.result(), VLinkUpdateNotFound);
    EXPECT_TRUE(bootFrames(0).empty());
    EXPECT_FALSE(engine.checkFile(path));
}

TEST_F(HostUpdate, AMissingBootloaderOrMainEndsAfterBoundedRestarts)
{
    struct Case {
        const char* what;
        bool bootloader;
        bool mainFirmware;
        std::vector<uint8_t> targets;
        int result;
    };
    const Case cases[] = {
        { "no bootloader, none in the targets", false, true, { MainId }, VLinkUpdateMissingBootloader },
        { "neither bootloader nor main", false, false, { MainId, BootId }, VLinkUpdateMissingBootloader },
        { "no main, none in the targets", true, false, { BootId }, VLinkUpdateNoMain },
    };
    writeFile(updatefile::build({ main, boot }));
    for (const Case& c : cases) {
        device.bootMajor = c.bootloader ? 1 : 0;
        device.bootMinor = device.bootBuild = 0;
        device.identity.major = c.mainFirmware ? 2 : 0;
        device.identity.minor = 0;
        Knot* knot = joinDevice();
        finishedCalls = 0;
        ASSERT_TRUE(runUpdate(knot, c.targets, 10'000'000'000)) << c.what;
        EXPECT_EQ(engine.result(), c.result) << c.what;
        EXPECT_EQ(finishedCalls, 1) << c.what;
        EXPECT_TRUE(bootFrames(0).empty()) << c.what;
    }
}

TEST_F(HostUpdate, AMissingBootloaderIsProgrammedFirst)
{
    writeFile(updatefile::build({ main, boot }));
    device.bootMajor = device.bootMinor = device.bootBuild = 0;
    // Once its new bootloader is in, the device reports a bootloader version.
    device.onPartDone = [this](uint8_t mode) {
        if (mode == VLinkHostUpdate::BootloaderPart)
            device.bootMajor = 1;
    };
    Knot* knot = joinDevice();

    ASSERT_TRUE(runUpdate(knot, { MainId, BootId }));
    EXPECT_EQ(engine.result(), VLinkUpdateCompleted);
    ASSERT_EQ(device.enters.size(), 2u);
    EXPECT_EQ(device.enters[0].mode, VLinkHostUpdate::BootloaderPart);
    EXPECT_EQ(device.enters[1].mode, VLinkHostUpdate::MainPart);
    EXPECT_EQ(device.image[2], imageOf(boot));
    EXPECT_EQ(device.image[1], imageOf(main));
    EXPECT_TRUE(loggedUpdate("Main update, but the bootloader is missing. Update the bootloader first."));
}

TEST_F(HostUpdate, StatusTexts)
{
    EXPECT_EQ(VLinkHostUpdate::statusText(VLinkUpdateTimedOut), "Update timed out");
    EXPECT_EQ(VLinkHostUpdate::statusText(VLinkUpdateNameMismatch), "filename and data doesn't match. abort update");
    EXPECT_EQ(VLinkHostUpdate::statusText(-10), "Unknown error");
    EXPECT_EQ(VLinkHostUpdate::statusText(13), "Unknown error");
}

} // namespace
