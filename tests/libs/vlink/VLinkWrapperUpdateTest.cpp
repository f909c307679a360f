// The bus wrapper's device updates: queued devices updated one after the other from the update
// file, devices that leave or fall silent, and the file's states.

#include "VLinkWrapperFixture.h"

#include "BootPeer.h"
#include "TestRoot.h"
#include "UpdateFileWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace wrappertest;

// Two devices of one kind: each answers commands as a plain bus device and boot frames as a
// device in its bootloader.
class VLinkUpdateQueueTest : public VLinkWrapperTest {
protected:
    // The id of the main firmware's section in the update file, and also the type in both devices'
    // bus identity. The boot section's id is matched by the boot peer's infoByte instead.
    static constexpr uint8_t MainId = 0x31;
    static constexpr uint8_t BootId = 0x62;

    struct Device {
        peer::Motor bus;
        peer::BootDevice boot;
        // While false, the device neither announces itself nor answers a frame, in either of its
        // two roles.
        bool onBus { true };
    };

    void SetUp() override
    {
        VLinkWrapperTest::SetUp();
        dir = scratch.folder();
        const std::string path = (dir / "vlink.xjq").string();
        updatefile::Section main;
        main.id = MainId;
        main.name = "Motor";
        main.lines = updatefile::lines(4, 5);
        updatefile::Section boot;
        boot.id = BootId;
        boot.name = "Motor boot";
        boot.lines = updatefile::lines(2, 200);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement; copy_file below depends on that to copy the whole content.
        std::ofstream(path, std::ios::binary) << updatefile::build({ main, boot });
        std::ofstream(dir / "boot-only.xjq", std::ios::binary) << updatefile::build({ boot });
        // The same bytes under another extension, so a refusal of this copy can only come from its
        // name.
        std::filesystem::copy_file(path, dir / "vlink.bin");
        std::ofstream(dir / "broken.xjq", std::ios::binary) << "no update file at all";
        mainImage = main.lines;
        wrapper.setUpdateFilePath(path);
        const uint8_t addresses[2] = { 24, 25 };
        for (int i = 0; i < 2; ++i) {
            Device& d = devices[i];
            // The serials become 0x4321 and 0x4322. The cast is needed because the sum is an int,
            // which may not narrow inside braces.
            d.bus.identity = { addresses[i], MainId, uint16_t(0x4321 + i) };
            d.bus.capabilities = 0;
            d.boot.identity = d.bus.identity;
            d.boot.infoByte = BootId;
        }
    }
    // Answers the frames sent since the last call; cursor remembers how far the peers have read.
    // The loop checks the size again each round and copies the frame, so it stays correct if a
    // delivery appends to sent.
    void pump()
    {
        while (cursor < sent.size()) {
            const CanFrame frame = sent[cursor++];
            for (Device& d : devices) {
                if (!d.onBus)
                    continue;
                if (auto answer = d.bus.answer(frame))
                    deliver(*answer);
                for (const CanFrame& answer : d.boot.answer(frame))
                    deliver(answer);
            }
        }
    }
    // Moves the clock on by one step, then lets devices announce, the wrapper run and the peers
    // answer, in that order, so that frames sent in this run are answered before the step returns.
    // Announces are at least 200 ms apart: with 4 ms steps, every 50th step.
    void step(int64_t by)
    {
        now += by;
        if (now - lastAnnounce >= 200 * Ms) {
            lastAnnounce = now;
            for (Device& d : devices) {
                if (d.onBus)
                    deliver(d.bus.announce());
            }
        }
        wrapper.run(0, true, false);
        pump();
    }
    // Steps until both serials are in the wrapper's list, for at most 200 steps. A failed ASSERT
    // leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void listBoth()
    {
        for (int i = 0; i < 200 && !(listed(0x4321) && listed(0x4322)); ++i)
            step(Tick);
        ASSERT_TRUE(listed(0x4321) && listed(0x4322));
    }
    // Both devices listed and queued for an update.
    void queueBoth()
    {
        ASSERT_NO_FATAL_FAILURE(listBoth());
        for (uint16_t serial : { 0x4321, 0x4322 })
            ASSERT_TRUE(wrapper.queueUpdateOfDevice(serial, listed(serial)->name()));
    }
    // Searches the wrapper's slots by serial and gives null when no present device has it. The
    // result points at the wrapper's own slot, so the tests look it up again instead of keeping
    // it.
    const VLinkDevice* listed(uint16_t serial) const
    {
        for (int i = 0; i < VLinkWrapper::DeviceCount; ++i) {
            const VLinkDevice* d = wrapper.device(i);
            if (d->present() && d->knotSerial() == serial)
                return d;
        }
        return nullptr;
    }

    // The update files, removed with the test.
    testsupport::TestRoot scratch { "vlink-wrapper" };
    std::filesystem::path dir;
    Device devices[2];
    // The main section's lines as written to the file, kept to compare with what a boot peer
    // received.
    std::vector<updatefile::Line> mainImage;
};

TEST_F(VLinkUpdateQueueTest, QueuedDevicesAreUpdatedOneAfterTheOther)
{
    ASSERT_NO_FATAL_FAILURE(queueBoth());
    // A serial that is not on the bus is refused, and the two queued devices stay as they are.
    EXPECT_FALSE(wrapper.queueUpdateOfDevice(0x4399, "Nobody"));
    EXPECT_EQ(wrapper.updateStatus(), 12);

    wrapper.startUpdate();
    // Stays -1 until the second device is first told to enter an update; the check for a negative
    // value below makes the sample a single one.
    int firstDoneWhenSecondStarted = -1;
    bool firstSeenUpdating = false;
    // The bound is 8000 seconds of simulated time, so an update that never ends fails at the
    // assertion below instead of hanging the test.
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i) {
        step(4 * Ms);
        firstSeenUpdating = firstSeenUpdating || wrapper.isUpdatingDevice(MainId, 0x4321);
        if (firstDoneWhenSecondStarted < 0 && !devices[1].boot.enters.empty())
            firstDoneWhenSecondStarted = devices[0].boot.programmed();
    }
    ASSERT_FALSE(wrapper.isUpdateRunning());
    EXPECT_TRUE(firstSeenUpdating);
    // The second device's update began only once the first had all six lines.
    EXPECT_EQ(firstDoneWhenSecondStarted, 6);
    for (Device& d : devices) {
        // Fatal on purpose: the next lines index both entries.
        ASSERT_EQ(d.boot.enters.size(), 2u) << "bootloader, then main firmware";
        EXPECT_EQ(d.boot.enters[0].mode, 2);
        EXPECT_EQ(d.boot.enters[1].mode, 1);
        ASSERT_EQ(d.boot.image[1].size(), mainImage.size());
        EXPECT_EQ(d.boot.image[1].begin()->second, mainImage[0]);
    }
    EXPECT_EQ(wrapper.updateStatus(), 10);
    // Takes the id first and the serial second, while takeUpdateFlag takes them the other way
    // round.
    EXPECT_FALSE(wrapper.isUpdatingDevice(MainId, 0x4322));
    // Each device says once that its update ended.
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4321, MainId), 1);
    // Reading the flag clears it, so the same question asked again gives 0.
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4321, MainId), 0);
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4322, MainId), 1);
    EXPECT_EQ(wrapper.getUpdateProgressOfDevice(MainId, 0x4322), 100);
}

TEST_F(VLinkUpdateQueueTest, ADeviceThatLeftBeforeItsTurnIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(queueBoth());

    // The first device falls silent and ages off the bus.
    devices[0].onBus = false;
    // Only the first device is silent; the second keeps announcing and so stays listed while the
    // other ages out.
    for (int i = 0; i < 400 && listed(0x4321); ++i)
        step(Tick);
    ASSERT_EQ(listed(0x4321), nullptr);

    // The queue still names both devices here, so the skipping has to happen during the run.
    wrapper.startUpdate();
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i)
        step(4 * Ms);
    ASSERT_FALSE(wrapper.isUpdateRunning());
    EXPECT_TRUE(devices[0].boot.enters.empty());
    EXPECT_EQ(devices[1].boot.enters.size(), 2u);
    // A skipped device does not count as a failure: the end state is the same 10 as when both were
    // updated.
    EXPECT_EQ(wrapper.updateStatus(), 10);
}

TEST_F(VLinkUpdateQueueTest, ADeviceThatFallsSilentDuringItsUpdateEndsItAsFailed)
{
    ASSERT_NO_FATAL_FAILURE(listBoth());
    ASSERT_TRUE(wrapper.queueUpdateOfDevice(0x4321, listed(0x4321)->name()));
    wrapper.startUpdate();
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i) {
        step(4 * Ms);
        // Silenced only once it was told to enter its update, so the failure falls in the middle
        // of an update and not before it, which would be the skipped case.
        if (!devices[0].boot.enters.empty())
            devices[0].onBus = false;
    }
    ASSERT_FALSE(wrapper.isUpdateRunning());
    EXPECT_FALSE(devices[0].boot.enters.empty());
    // Differs from the 10 of a queue that ran through.
    EXPECT_EQ(wrapper.updateStatus(), 11);
}

// What checking a file leaves as the update state, with no update running and with one.
struct FileCase {
    const char* name;
    const char* file;  // in the test folder; null: none checked
    bool valid;
    int idleState;
    int runningState;
};

// gtest finds this by argument-dependent lookup and prints the case's name in messages instead of
// its raw bytes.
void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkUpdateFileStateTest : public VLinkUpdateQueueTest, public testing::WithParamInterface<FileCase> {};

TEST_P(VLinkUpdateFileStateTest, ACheckedFileGivesItsUpdateState)
{
    const FileCase& c = GetParam();
    // With no file checked, the wrapper has only the path given in SetUp.
    if (c.file) {
        EXPECT_EQ(wrapper.openUpdateFile((dir / c.file).string()), c.valid);
    }
    EXPECT_EQ(wrapper.updateStatus(), c.idleState);
    // An empty queue keeps the update running without a device.
    wrapper.startUpdate();
    // Starting changes the state only when no file was checked, from 0 to 13; a checked file's
    // result, good or bad, stays visible.
    EXPECT_EQ(wrapper.updateStatus(), c.runningState);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VLinkUpdateFileStateTest,
    testing::Values(FileCase { "NoneChecked", nullptr, false, 0, 13 },
                    FileCase { "Valid", "vlink.xjq", true, 2, 2 },
                    FileCase { "Missing", "none.xjq", false, 3, 3 },
                    FileCase { "OtherExtension", "vlink.bin", false, 5, 5 },
                    FileCase { "Broken", "broken.xjq", false, 4, 4 }),
    [](const auto& info) { return std::string(info.param.name); });

// Clearing takes the state from that of a valid file, 2, to the 3 that a missing file gives.
TEST_F(VLinkUpdateQueueTest, AClearedFileIsNotFound)
{
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "vlink.xjq").string()));
    wrapper.clearUpdateFile();
    EXPECT_EQ(wrapper.updateStatus(), 3);
}

TEST_F(VLinkUpdateQueueTest, ADeviceIsSelectedOnlyWhenListedAndInTheFile)
{
    ASSERT_NO_FATAL_FAILURE(listBoth());
    const std::string name = listed(0x4321)->name();
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "vlink.xjq").string()));
    EXPECT_NE(wrapper.selectUpdateDevice(0x4321, name), 0);
    EXPECT_EQ(wrapper.updateStatus(), 2);
    // Serial and name must both match: here the name is wrong, in the next line the serial.
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4321, "Nobody"), 0);
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4399, name), 0);

    // A file without the device's own section does not fit it.
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "boot-only.xjq").string()));
    // The file itself opens as valid; the mismatch shows only when a device is selected, and it
    // turns the state from 2 to 5.
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4321, name), 0);
    EXPECT_EQ(wrapper.updateStatus(), 5);
}

} // namespace
