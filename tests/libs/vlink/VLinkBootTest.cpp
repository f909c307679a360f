#include "VLinkBus.h"
#include "vlinkboot.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using peer::frameId;

// The line checksum bit by bit from its definition: polynomial 0x07, start 0x72.
uint8_t lineCrc(const std::vector<uint8_t>& line)
{
    uint8_t crc = 0x72;
    for (uint8_t byte : line) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> sampleLine()
{
    std::vector<uint8_t> line(64);
    std::iota(line.begin(), line.end(), uint8_t(0x30));
    return line;
}

class VLinkBootDevice : public VLinkBus {
protected:
    VLinkBootDevice()
    {
        bootHooks.start = [this](uint8_t mode, uint8_t master, uint16_t value) -> uint8_t {
            starts.push_back({ mode, master, value });
            return 42;
        };
        bootHooks.programLine = [this](uint32_t address, const uint8_t* line, uint8_t flag) {
            programmed.push_back({ address, std::vector<uint8_t>(line, line + 64), flag });
            return programOk;
        };
        bootHooks.deviceInfoRequest = [this](uint8_t requester) { infoRequests.push_back(requester); };
    }

    // Frames of the master at 20 to the unit.
    static CanFrame enter(uint8_t type, uint16_t serial = 0x1234)
    {
        return peer::frame(frameId(5, 0, 20, 0, false, true), { type, 2, uint8_t(serial), uint8_t(serial >> 8), 0x40, 0 });
    }

    static std::vector<CanFrame> parts(const std::vector<uint8_t>& line)
    {
        std::vector<CanFrame> out;
        for (unsigned n = 0; n < 8; ++n)
            out.push_back(peer::frame(frameId(5, 4 + n, 20, 0, false, false),
                std::vector<uint8_t>(line.begin() + n * 8, line.begin() + n * 8 + 8)));
        return out;
    }

    static CanFrame program(uint32_t address, uint16_t count, uint8_t crc)
    {
        return peer::frame(frameId(5, 31, 20, 0, false, true),
            { uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24), uint8_t(count),
                uint8_t(count >> 8), 1, crc });
    }

    uint8_t lastStatus() const { return peer::hear(sent.back()).data.at(0); }

    struct Start {
        uint8_t mode;
        uint8_t master;
        uint16_t value;
    };
    struct Line {
        uint32_t address;
        std::vector<uint8_t> data;
        uint8_t flag;
    };
    std::vector<Start> starts;
    std::vector<Line> programmed;
    std::vector<uint8_t> infoRequests;
    int programOk { 1 };
};

TEST_F(VLinkBootDevice, ALineIsProgrammedOnceAllPartsAndItsChecksumHaveArrived)
{
    deliver(enter(OwnType));
    EXPECT_EQ(lastStatus(), 42);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].mode, 2);
    EXPECT_EQ(starts[0].master, 20);
    EXPECT_EQ(starts[0].value, 0x40);
    EXPECT_TRUE(vlink_boot_active());

    const auto line = sampleLine();
    forget();
    for (const CanFrame& part : parts(line))
        deliver(part);
    EXPECT_TRUE(sent.empty());  // parts ask for no answer
    EXPECT_EQ(vlink_boot_parts(), 0xFF);
    deliver(program(0x08004000, 64, lineCrc(line)));
    EXPECT_EQ(lastStatus(), 0);
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].address, 0x08004000u);
    EXPECT_EQ(programmed[0].data, line);
    EXPECT_EQ(programmed[0].flag, 1);
    EXPECT_EQ(vlink_boot_parts(), 0);
}

TEST_F(VLinkBootDevice, FaultyLinesAreRefusedWithTheirStatus)
{
    const auto line = sampleLine();
    struct Case {
        const char* what;
        uint8_t type;
        int partsSent;
        uint16_t count;
        int crcError;
        int hookResult;
        uint8_t status;
    };
    const Case cases[] = {
        { "another device type", 99, 8, 64, 0, 1, VLinkBootInactive },
        { "eighth part missing", OwnType, 7, 64, 0, 1, VLinkBootPartsMissing },
        { "damaged line", OwnType, 8, 64, 1, 1, VLinkBootPartsMissing },
        { "wrong byte count", OwnType, 8, 63, 0, 1, VLinkBadLength },
        { "flash refuses", OwnType, 8, 64, 0, 0, VLinkBusy },
    };
    for (const Case& c : cases) {
        programmed.clear();
        deliver(enter(c.type));
        if (c.type != OwnType) {
            EXPECT_EQ(lastStatus(), VLinkBootWrongType) << c.what;
        }
        const auto frames = parts(line);
        for (int n = 0; n < c.partsSent; ++n)
            deliver(frames[n]);
        programOk = c.hookResult;
        deliver(program(0x100, c.count, uint8_t(lineCrc(line) ^ c.crcError)));
        EXPECT_EQ(lastStatus(), c.status) << c.what;
        // Only a complete, undamaged line reaches the flash.
        EXPECT_EQ(programmed.size(), c.status == VLinkBusy ? 1u : 0u) << c.what;
    }
    deliver(peer::frame(frameId(5, 12, 20, 0, false, true), std::vector<uint8_t>(8, 0)));
    EXPECT_EQ(lastStatus(), VLinkBadSubkind);
}

TEST_F(VLinkBootDevice, DeviceInformationIsAskedForAndStored)
{
    deliver(peer::frame(frameId(5, 1, 20, 0, false, true), {}));
    deliver(peer::frame(frameId(5, 1, 21, 127, false, false), {}));
    EXPECT_EQ(infoRequests, (std::vector<uint8_t> { 20, 21 }));

    peer::Motor motor;
    deliver(motor.announce());
    deliver(peer::frame(frameId(5, 1, 20, 127, false, false), { 0, 0, 0, 0, 0x8C, 0x0A, 0x07, 0x23 }));
    const Knot* knot = vlink_find_knot(20);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->deviceInfo.info, 0x8C);
    EXPECT_EQ(knot->deviceInfo.flags, 0x02);
    EXPECT_EQ(knot->deviceInfo.version[0], 2);
    EXPECT_EQ(knot->deviceInfo.version[1], 3);
    EXPECT_EQ(knot->deviceInfo.version[2], 7);
}

class VLinkBootMaster : public VLinkBus {};

TEST_F(VLinkBootMaster, RequestsCarryTheLineAndItsChecksum)
{
    vlink_boot_enter({ 0x8B, 1, 500, 300 }, 20);
    vlink_boot_info_request(20);
    vlink_boot_info_request(127);
    const auto line = sampleLine();
    for (uint8_t n = 0; n < 8; ++n)
        vlink_boot_send_part(line.data() + n * 8, n, 20);
    vlink_boot_program({ 0x2000, 64, 1, 0 }, 20);
    vlink_boot_program({ 0x2040, 64, 0, 0 }, 20);  // the parts were used up: a line of zeros

    const auto frames = sentOfKind(5);
    ASSERT_EQ(frames.size(), 13u);
    EXPECT_EQ(frames[0].subkind, 0u);
    EXPECT_TRUE(frames[0].responseRequested);
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t> { 0x8B, 1, 0xF4, 0x01, 0x2C, 0x01 }));
    EXPECT_TRUE(frames[1].responseRequested);
    EXPECT_TRUE(frames[1].data.empty());
    EXPECT_FALSE(frames[2].responseRequested);
    EXPECT_EQ(frames[2].destination, 127u);
    for (unsigned n = 0; n < 8; ++n) {
        EXPECT_EQ(frames[3 + n].subkind, 4 + n);
        EXPECT_EQ(frames[3 + n].data, std::vector<uint8_t>(line.begin() + n * 8, line.begin() + n * 8 + 8));
    }
    EXPECT_EQ(frames[11].subkind, 31u);
    EXPECT_TRUE(frames[11].responseRequested);
    EXPECT_EQ(frames[11].data, (std::vector<uint8_t> { 0x00, 0x20, 0, 0, 64, 0, 1, lineCrc(line) }));
    EXPECT_EQ(frames[12].data[7], lineCrc(std::vector<uint8_t>(64, 0)));
    EXPECT_EQ(vlink_boot_crc(line.data()), lineCrc(line));
}

TEST_F(VLinkBootMaster, RepliesOfTheDeviceBecomeUpdateFlags)
{
    struct Case {
        unsigned subkind;
        uint8_t status;
        uint32_t flags;
    };
    const Case cases[] = {
        { 0, 42, VLinkUpdateBootloaderStarted }, { 0, 7, VLinkUpdateFlashErased }, { 0, 6, VLinkUpdateJumpToBootloader },
        { 0, 229, VLinkUpdateProgramError }, { 0, 3, VLinkUpdateBootloaderStartError }, { 31, 0, VLinkUpdateLineOk },
        { 31, 0xE2, VLinkUpdateBusy }, { 31, 0xE6, VLinkUpdateBusy }, { 31, 64, VLinkUpdateLineMissed },
        { 31, 0x4F, VLinkUpdateLineMissed }, { 31, 5, 0 },
    };
    for (const Case& c : cases) {
        deliver(peer::frame(frameId(5, c.subkind, 20, 0, true, false), { c.status }));
        EXPECT_EQ(vlink_boot_take_update_flags(), c.flags) << c.subkind << " " << int(c.status);
    }
    EXPECT_EQ(vlink_boot_take_update_flags(), 0u);
    EXPECT_TRUE(sent.empty());  // replies are not answered
}

} // namespace
