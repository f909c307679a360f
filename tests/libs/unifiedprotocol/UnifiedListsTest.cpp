// Lens tables, camera lists and camera-setting requests against a scripted camera: the camera
// answers the unit's request items as its message tables say (lens-table id, tables in data
// chunks, one list per request, the list mask), reports busy while it sends, and what it sent
// lands in the shared blocks as another program maps them. Time is counted in periodic steps.

#include "CameraPeer.h"

#include "AccessWorld.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace cameratest;
using namespace std::chrono_literals;
using accesstest::AccessWorld;
using Bytes = std::vector<uint8_t>;

namespace {

// The lens-table check: CRC-16, polynomial 0x8005, most significant bit first, from 0.
uint16_t lensCrc(const Bytes& bytes)
{
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= uint16_t(byte << 8);
        for (int i = 0; i < 8; ++i)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// One table record: length of the whole record, type, the entries as u16, then the
// complement of the check over everything before it, high byte first.
Bytes lensTableRecord(uint8_t type, int entries)
{
    Bytes record = u16(unsigned(2 + 1 + 2 * entries + 2));
    record.push_back(type);
    for (int i = 0; i < entries; ++i) {
        const Bytes entry = u16(unsigned(i * 37 + 11));
        record.insert(record.end(), entry.begin(), entry.end());
    }
    const uint16_t check = uint16_t(~lensCrc(record));
    record.push_back(uint8_t(check >> 8));
    record.push_back(uint8_t(check));
    return record;
}

Bytes text(const std::string& s)
{
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

Bytes u24(uint32_t value)
{
    return { uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

// A list as the camera sends it: entries back to back, then the list check.
Bytes checkedList(const Bytes& entries)
{
    return checkedText(std::string(entries.begin(), entries.end()));
}

// List number -> message number the camera sends it on.
const std::map<int, unsigned> listMessages = {
    { 1, 0x431 },  { 2, 0x432 },  { 3, 0x433 },  { 4, 0x434 },  { 5, 0x435 },  { 6, 0x436 },  { 7, 0x437 },
    { 8, 0x438 },  { 10, 0x43A }, { 11, 0x43B }, { 12, 0x43C }, { 14, 0x43D }, { 13, 0x43E }, { 17, 0x480 },
};

// Bit k of a list mask is list k + 1 up to list 8; then 10, 11, 12, 14, 13 and, on bit 16, 17.
int listOfBit(uint32_t bit)
{
    static const std::map<uint32_t, int> lists = {
        { 0x0001, 1 },  { 0x0002, 2 },  { 0x0004, 3 },  { 0x0008, 4 },  { 0x0010, 5 },  { 0x0020, 6 },
        { 0x0040, 7 },  { 0x0080, 8 },  { 0x0200, 10 }, { 0x0400, 11 }, { 0x0800, 12 }, { 0x1000, 14 },
        { 0x2000, 13 }, { 0x10000, 17 },
    };
    const auto found = lists.find(bit);
    return found == lists.end() ? 0 : found->second;
}

// What the camera offers, list by list.
std::map<int, Bytes> cameraLists()
{
    return {
        { 1, checkedList(join({ u24(23976), u24(24000), u24(25000) })) },
        { 2, checkedList(join({ u16(1800), u16(3600) })) },
        { 3, checkedList(join({ u24(800), u24(1600) })) },
        { 4, checkedList(join({ u16(3200), Bytes { 0 }, text("Tungsten"), u16(5600), Bytes { 0 }, text("Daylight") })) },
        { 5, checkedList(join({ text("Rec"), text("Iris") })) },
        { 6, checkedList(Bytes { 0, 6, 12 }) },
        { 7, checkedList(join({ u16(100), u16(200) })) },
        { 8, checkedList(join({ u16(3200), u16(uint16_t(-5)), text("Tungsten"), u16(5600), u16(20), text("Daylight"),
                                u16(6500), u16(0), text("Cloudy") })) },
        { 10, checkedList(join({ u32(7), text("Studio"), u32(9), text("Night") })) },
        { 11, checkedList(join({ text("Studio setup"), text("Night setup") })) },
        { 12, checkedList(join({ text("I:ready") })) },
        { 13, checkedList(join({ text("LUT") })) },
        { 14, checkedList(join({ text("SDI 1"), text("SDI 2") })) },
        { 17, checkedList(join({ Bytes { 16 }, Bytes { 0x80 }, u24(800), text("native"), Bytes { 0x80 }, u24(3200),
                                 text("high") })) },
    };
}

class CameraTransfers : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        makeLink();
    }

    // A link as the CAN manager builds it, on blocks as the settings manager creates them,
    // and a camera that has said nothing yet.
    void freshLink()
    {
        protocol.reset();
        clearBlocks();
        tablesDone = false;
        tableFlags = 0;
        status = ControllerStatus();
        statusExtra = Bytes(8, 0);
        lensTableId.reset();
        availableTables = 0;
        tableRecords.clear();
        requestedTables.clear();
        lists = cameraLists();
        silentLists = 0;
        requestedLists.clear();
        items.clear();
        makeLink();
    }

    void makeLink()
    {
        protocol = std::make_unique<UnifiedProtocol>(
            blocks(), "CAN",
            [this](unsigned message, const unsigned char* data, unsigned char length, bool extended) {
                sent.push_back({ UnifiedProtocol::canIdentifier(message, extended), extended,
                                 Bytes(data, data + length) });
            },
            [this](std::vector<unsigned char>& item, bool) { fresh.push_back(item); }, tablesDone, tableFlags,
            [](int axis) { return axis; }, [](int) { return 3; }, [this] { return now; });
        // The counters a fresh object starts with run out before the camera has status.
        for (int i = 0; i < UnifiedProtocol::resendSteps + 5; ++i)
            protocol->periodicStep();
        fresh.clear();
        sent.clear();
        newLog();
    }

    void TearDown() override
    {
        protocol.reset();
        AccessWorld::TearDown();
    }

    void deliver(unsigned number, const Bytes& data)
    {
        protocol->receive(number << 5, data.data(), unsigned(data.size()), 2, 0);
    }

    // Data of a run of frames: eight bytes each, the rest in the last.
    void deliverChunks(unsigned firstNumber, unsigned numbers, const Bytes& bytes)
    {
        for (size_t at = 0, frame = 0; at < bytes.size(); at += 8, ++frame)
            deliver(firstNumber + unsigned(frame % numbers),
                    Bytes(bytes.begin() + long(at), bytes.begin() + long(std::min(at + 8, bytes.size()))));
    }

    // Camera information with the white-balance tint bits (bits 4..5 of byte 3).
    void cameraInformation(uint8_t type, uint8_t tintBits, bool acknowledgesAutoWhiteBalance = false)
    {
        deliver(0x001, Bytes { 0x5A, type, uint8_t(acknowledgesAutoWhiteBalance ? 0x40 : 0), uint8_t(tintBits << 4), 1,
                               0, 0, 0 });
    }

    // The status as the camera keeps sending it; statusExtra adds bits that the status
    // record has no name for (lens-change flag, change counters).
    void reportStatus()
    {
        Bytes bytes = status.bytes();
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] |= statusExtra[i];
        deliver(0x420, bytes);
    }

    // One periodic step; then the camera answers what was handed over and reports not busy.
    void step()
    {
        protocol->periodicStep();
        for (const Bytes& item : fresh) {
            items.push_back(item);
            answer(item);
        }
        fresh.clear();
        reportStatus();
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }

    void answer(const Bytes& item)
    {
        if (item.size() < 2)
            return;
        const unsigned number = unsigned((item[0] << 8) | item[1]) >> 5;
        const Bytes data(item.begin() + 2, item.end());
        if (number == 0x300 && lensTableId) {
            deliver(0x400, join({ u32(*lensTableId), u16(availableTables) }));
        } else if (number == 0x310 && data.size() == 2) {
            requestedTables.push_back(unsigned((data[0] << 8) | data[1]));
            if (!tableRecords.empty())
                deliverChunks(0x410, 8, tableRecords);
        } else if (number == 0x330 && data.size() == 4) {
            const uint32_t bit = uint32_t(data[0]) << 8 | data[1] | uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16;
            requestedLists.push_back(bit);
            const int list = listOfBit(bit);
            if (bit & silentLists)
                return;
            const auto content = lists.find(list);
            if (content != lists.end())
                deliverChunks(listMessages.at(list), 1, content->second);
            else
                deliver(0x430, u16(0));
        } else if (number == 0x370) {
            // No clip lists on this camera.
            deliver(0x470, Bytes { 0 });
        }
    }

    // The items of one message number handed over so far (their data), taken out.
    std::vector<Bytes> takeItems(unsigned number)
    {
        std::vector<Bytes> taken;
        std::vector<Bytes> rest;
        for (Bytes& item : items) {
            if (item.size() >= 2 && (unsigned((item[0] << 8) | item[1]) >> 5) == number)
                taken.emplace_back(item.begin() + 2, item.end());
            else
                rest.push_back(item);
        }
        items = rest;
        return taken;
    }

    std::vector<Bytes> takeCommands()
    {
        std::vector<Bytes> commands;
        for (const Frame& frame : sent)
            if (frame.number() == UnifiedProtocol::commandMessage)
                commands.push_back(frame.data);
        sent.clear();
        return commands;
    }

    // Steps until every list the camera was asked for has been answered and parsed.
    void loadLists(uint8_t tintBits)
    {
        cameraInformation(3, tintBits);
        reportStatus();
        steps(200);
        ASSERT_EQ(protocol->cameraListState(), 6);
        items.clear();
        requestedLists.clear();
        sent.clear();
    }

    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    bool tablesDone { false };
    int tableFlags { 0 };
    std::vector<Frame> sent;
    std::vector<Bytes> fresh;
    std::vector<Bytes> items;
    std::unique_ptr<UnifiedProtocol> protocol;

    ControllerStatus status;
    Bytes statusExtra = Bytes(8, 0);
    std::optional<uint32_t> lensTableId;
    unsigned availableTables { 0 };
    Bytes tableRecords;
    std::vector<unsigned> requestedTables;
    std::map<int, Bytes> lists { cameraLists() };
    uint32_t silentLists { 0 };
    std::vector<uint32_t> requestedLists;
};

Bytes rawTable(const uint8_t* raw, int32_t size)
{
    return Bytes(raw, raw + std::max(size, 0));
}

// ---- Lens tables ---------------------------------------------------------------------------

TEST_F(CameraTransfers, LensTableOfFiveHundredEntriesLandsInMemLens)
{
    lists.clear();
    const Bytes focus = lensTableRecord(1, 500);
    const Bytes iris = lensTableRecord(3, 40);
    ASSERT_EQ(focus.size(), 1005u);

    // Chunks that nobody asked for are dropped and do not make the camera busy.
    deliver(0x410, Bytes(8, 0x55));
    EXPECT_EQ(protocol->peerBusy(), 0);

    lensTableId = 0x12345678;
    availableTables = 0x0005;
    tableRecords = join({ focus, iris });
    status.lensData = true;
    reportStatus();
    steps(20);

    EXPECT_EQ(takeItems(0x300).size(), 1u);
    // The camera offers focus and iris; the unit wants 0x8F of them.
    EXPECT_EQ(requestedTables, (std::vector<unsigned> { 0x0005 }));
    EXPECT_EQ(protocol->lensTableState(), 5);
    EXPECT_EQ(rawTable(lens->LensTableFocusMeterRaw, lens->LensTableFocusMeterRawSize), focus);
    EXPECT_EQ(rawTable(lens->LensTableIrisRaw, lens->LensTableIrisRawSize), iris);
    EXPECT_EQ(lens->LensTableZoomRawSize, 0);
    const std::string log = newLog();
    EXPECT_NE(log.find("Lens table ID requested"), std::string::npos);
    EXPECT_NE(log.find("Lens tables requested: 0005 & 0005 -> 0005"), std::string::npos);
    EXPECT_NE(log.find("All requested lens tables successfully loaded"), std::string::npos);
    // Lens data, optics values and the description are asked for once the tables are in.
    EXPECT_TRUE(protocol->requestFlags() & (1u << 1));
    EXPECT_TRUE(protocol->requestFlags() & (1u << 12));
    EXPECT_TRUE(protocol->requestFlags() & (1u << 9));
    EXPECT_EQ(takeItems(0x310).size(), 1u);
    // The tables are current: nothing more is asked for.
    steps(50);
    EXPECT_TRUE(takeItems(0x300).empty());
    EXPECT_TRUE(takeItems(0x310).empty());
}

TEST_F(CameraTransfers, FailedTableLoadPausesAndRetries)
{
    struct Case {
        const char* name;
        bool answersTables;
        int stepsToFailure;
    };
    // A broken record fails the parse at once; tables that never come fail after 6 tries
    // of 8 steps each.
    const Case cases[] = {
        { "bad check", true, 6 },
        { "no answer", false, 6 * 8 + 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLink();
        lists.clear();
        newLog();

        Bytes broken = lensTableRecord(1, 100);
        broken[50] ^= 0x01;
        lensTableId = 0x0A0B0C0D;
        availableTables = 0x0001;
        tableRecords = c.answersTables ? broken : Bytes {};
        status.lensData = true;
        reportStatus();
        steps(c.stepsToFailure);
        EXPECT_EQ(protocol->lensTableState(), 7);
        EXPECT_NE(protocol->transferKind(), 1);
        if (c.answersTables) {
            EXPECT_NE(newLog().find("Lens table: no valid table received!"), std::string::npos);
        } else {
            EXPECT_EQ(requestedTables.size(), 6u);
        }

        // A good table now; after the pause of 10 steps the tables are asked for again.
        requestedTables.clear();
        tableRecords = lensTableRecord(1, 100);
        steps(9);
        EXPECT_TRUE(requestedTables.empty()) << "still pausing";
        steps(5);
        EXPECT_EQ(requestedTables, (std::vector<unsigned> { 0x0001 }));
        steps(5);
        EXPECT_EQ(protocol->lensTableState(), 5);
        EXPECT_EQ(rawTable(lens->LensTableFocusMeterRaw, lens->LensTableFocusMeterRawSize), tableRecords);
    }
}

TEST_F(CameraTransfers, TableIdDecidesBetweenReloadAndTablesBackInService)
{
    struct Case {
        const char* name;
        uint32_t id;
        bool reloaded;
    };
    // A fresh link holds no id (0) and no reload is forced: a camera answering the id held
    // keeps the unit's tables; any other id empties the lens data and loads the tables.
    const Case cases[] = {
        { "same id", 0, false },
        { "new id", 77, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLink();
        lists.clear();
        lens->LensTableFocusMeter.TableActive = 1;
        lens->LensTableIris.TableActive = 1;
        lens->LensTableFocusMeter.LensTableValueListSize = 5;
        lens->LensTableIris.LensTableValueListSize = 5;
        // Without lens data from the camera the unit's tables are taken out of service.
        status.lensData = false;
        reportStatus();
        step();
        EXPECT_EQ(lens->LensTableFocusMeter.TableActive, 0);
        EXPECT_TRUE(tablesDone);

        lensTableId = c.id;
        availableTables = 0x0001;
        tableRecords = lensTableRecord(1, 20);
        status.lensData = true;
        reportStatus();
        steps(10);
        EXPECT_EQ(protocol->lensTableState(), 5);
        EXPECT_EQ(lens->LensTableFocusMeter.TableActive, c.reloaded ? 0 : 1);
        EXPECT_EQ(lens->LensTableIris.TableActive, c.reloaded ? 0 : 1);
        EXPECT_EQ(requestedTables.size(), c.reloaded ? 1u : 0u);
        EXPECT_EQ(lens->LensTableFocusMeterRawSize, c.reloaded ? int(tableRecords.size()) : 0);
        EXPECT_FALSE(tablesDone) << "the next loss of lens data takes the tables out again";
    }
}

// The link drops when the camera falls silent for longer than its timeout (a reset of the
// connection) and the camera comes back: the unit shows what it showed before the drop, whether
// the camera held the tables or the user chose a lens while it did.
TEST_F(CameraTransfers, ACameraThatDropsAndReturnsLeavesTheLensAsItWas)
{
    const struct {
        const char* what;
        bool userChoosesALens;
    } cases[] = {
        { "the camera holds the tables", false },
        { "a lens chosen while the camera held them", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshLink();
        lists.clear();
        for (gen::LensTable* table : { &lens->LensTableFocusMeter, &lens->LensTableIris }) {
            table->LensTableValueListSize = 5;
            table->TableActive = 1;
        }
        status.lensData = false;
        reportStatus();
        step();
        ASSERT_EQ(lens->LensTableFocusMeter.TableActive, 0);
        if (c.userChoosesALens) {
            // What the lens manager leaves after activating a focus-only lens.
            lens->LensTableIris = gen::LensTable {};
            lens->LensTableFocusMeter.LensTableValueListSize = 4;
            lens->LensTableFocusMeter.TableActive = 1;
        }
        const std::array<int, 2> before { lens->LensTableFocusMeter.TableActive, lens->LensTableIris.TableActive };

        protocol->resetConnection();
        // Back: the camera says who it is and that it has no lens data.
        steps(UnifiedProtocol::resendSteps + 5);
        status.lensData = false;
        reportStatus();
        steps(5);
        const std::array<int, 2> after { lens->LensTableFocusMeter.TableActive, lens->LensTableIris.TableActive };
        EXPECT_EQ(after, before);

        // Once the camera goes for good, the unit's lens is in service.
        protocol->resetConnection();
        EXPECT_EQ(lens->LensTableFocusMeter.TableActive, 1);
        EXPECT_EQ(lens->LensTableIris.TableActive, c.userChoosesALens ? 0 : 1);
    }
}

TEST_F(CameraTransfers, LensChangeAndLossOfLensDataStartOver)
{
    lists.clear();
    lensTableId = 1;
    availableTables = 0x0001;
    tableRecords = lensTableRecord(1, 20);
    status.lensData = true;
    reportStatus();
    // The tables, then the camera's (empty) list mask.
    steps(20);
    ASSERT_EQ(protocol->lensTableState(), 5);
    ASSERT_EQ(protocol->cameraListState(), 6);
    EXPECT_EQ(takeItems(0x300).size(), 1u);

    // The camera steps its lens-change flag: the tables are loaded again, even with the same id.
    published();
    newLog();
    requestedTables.clear();
    statusExtra[0] = 0x01;
    reportStatus();
    steps(1);
    EXPECT_NE(newLog().find("New lens table available!"), std::string::npos);
    const std::vector<uint32_t> ids = publishedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(gen::VarPreMarkedRingMeterChanged)), ids.end());
    steps(10);
    EXPECT_EQ(takeItems(0x300).size(), 1u);
    EXPECT_EQ(requestedTables, (std::vector<unsigned> { 0x0001 }));
    EXPECT_EQ(protocol->lensTableState(), 5);

    // Lens data gone in the middle of a transfer: the transfer is dropped, and the tables are
    // loaded afresh when the lens data come back.
    protocol->resetLensEditing();
    lensTableId.reset();
    steps(1);
    EXPECT_EQ(protocol->lensTableState(), 1);
    EXPECT_EQ(protocol->transferKind(), 1);
    status.lensData = false;
    reportStatus();
    EXPECT_EQ(protocol->lensTableState(), 0);
    EXPECT_EQ(protocol->transferKind(), 0);
    lensTableId = 1;
    requestedTables.clear();
    status.lensData = true;
    reportStatus();
    steps(10);
    EXPECT_EQ(requestedTables, (std::vector<unsigned> { 0x0001 }));
    EXPECT_EQ(protocol->lensTableState(), 5);
}

// ---- Camera lists --------------------------------------------------------------------------

TEST_F(CameraTransfers, CameraListsLoadedByTintSupport)
{
    struct Case {
        const char* name;
        uint8_t tintBits;
        uint32_t mask;
    };
    const Case cases[] = {
        { "without tint", 0, 0x3E7F },
        { "with tint", 1, 0x13EF7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLink();
        cameraInformation(3, c.tintBits);
        reportStatus();
        steps(200);
        EXPECT_EQ(protocol->cameraListState(), 6);
        EXPECT_NE(newLog().find("All requested camera lists successfully loaded"), std::string::npos);

        // Each list of the mask once, lowest bit first.
        std::vector<uint32_t> expected;
        for (uint32_t bit = 1; bit != 0 && bit <= c.mask; bit <<= 1)
            if (c.mask & bit)
                expected.push_back(bit);
        EXPECT_EQ(requestedLists, expected);

        EXPECT_EQ(camera->CamSpeedListSize, 3);
        EXPECT_FLOAT_EQ(camera->CamSpeedList[0].CamSpeed, 23.976f);
        EXPECT_EQ(camera->CamShutterListSize, 2);
        EXPECT_EQ(camera->CamNdFilterListSize, 3);
        EXPECT_EQ(camera->CamUserSetupListSize, 2);
        EXPECT_EQ(std::string(camera->CamUserSetupList[1].CamUserSetupLabel), "Night");
        if (c.tintBits) {
            // White balance II behind the unit's custom entry, tints by the divisor 10.
            ASSERT_EQ(camera->CamWhiteBalanceListSize, 4);
            EXPECT_EQ(camera->CamWhiteBalanceList[1].CamWhiteBalance, 3200);
            EXPECT_FLOAT_EQ(camera->CamWhiteBalanceList[1].CamWhiteBalanceTint, -0.5f);
            EXPECT_EQ(camera->CamExposureIndexExtListPresent, 1);
            EXPECT_EQ(camera->CamExposureIndexListSize, 2);
        } else {
            ASSERT_EQ(camera->CamWhiteBalanceListSize, 3);
            EXPECT_EQ(std::string(camera->CamWhiteBalanceList[2].CamWhiteBalanceLabel), "Daylight");
            EXPECT_EQ(camera->CamExposureIndexExtListPresent, 0);
            EXPECT_EQ(camera->CamExposureTimeListSize, 2);
        }
    }
}

TEST_F(CameraTransfers, ListsRequestedAgainWhenTheCameraSaysTheyChanged)
{
    loadLists(0);
    struct Case {
        const char* name;
        unsigned message;
        size_t byte;
        uint8_t value;
        uint32_t bit;
    };
    const Case cases[] = {
        { "speed counter", 0x420, 1, 0x01, 0x0001 },
        { "ND counter", 0x420, 5, 0x04, 0x0020 },
        { "monitor-out functions counter", 0x420, 7, 0x40, 0x2000 },
        { "user setups counter", 0x41F, 0, 0x01, 0x0200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stepped on and back again: a request for each step of the counter, also for a list
        // that was loaded before.
        for (const uint8_t value : { c.value, uint8_t(0) }) {
            if (c.message == 0x420) {
                statusExtra[c.byte] = value;
            } else {
                Bytes frame = CameraStatus().bytes();
                frame[c.byte] = value;
                deliver(c.message, frame);
            }
            steps(20);
        }
        EXPECT_EQ(requestedLists, (std::vector<uint32_t> { c.bit, c.bit }));
        EXPECT_EQ(protocol->cameraListState(), 6);
        requestedLists.clear();
    }

    // Shutter angle or exposure time: a change of the kind asks for the list that shows it.
    deliver(0x454, join({ Bytes { 1 }, u16(100) }));
    steps(20);
    deliver(0x454, join({ Bytes { 0 }, u16(18000) }));
    steps(20);
    EXPECT_EQ(requestedLists, (std::vector<uint32_t> { 0x0040, 0x0002 }));

    // The camera turns to white balance with tint: that list alone is asked for.
    requestedLists.clear();
    cameraInformation(3, 1);
    steps(20);
    EXPECT_EQ(requestedLists, (std::vector<uint32_t> { 0x0080 }));
    EXPECT_EQ(camera->CamWhiteBalanceListSize, 4);
}

TEST_F(CameraTransfers, ListMaskOfTheCameraLimitsWhatIsLoaded)
{
    // The camera answers the first request with its mask: speed, ND and user setups only.
    silentLists = 0x0001;
    bool maskSent = false;
    cameraInformation(3, 0);
    reportStatus();
    for (int i = 0; i < 60; ++i) {
        step();
        if (!maskSent && !requestedLists.empty()) {
            maskSent = true;
            silentLists = 0;
            deliver(0x430, u16(0x0221));
            reportStatus();
        }
    }
    EXPECT_EQ(requestedLists, (std::vector<uint32_t> { 0x0001, 0x0001, 0x0020, 0x0200 }));
    EXPECT_EQ(protocol->cameraListState(), 6);
    EXPECT_EQ(camera->CamSpeedListSize, 3);
    EXPECT_EQ(camera->CamNdFilterListSize, 3);
    EXPECT_EQ(camera->CamShutterListSize, 0);
}

TEST_F(CameraTransfers, ExtendedExposureIndexListTakesThePlainOnesPlace)
{
    loadLists(1);
    ASSERT_EQ(camera->CamExposureIndexExtListPresent, 1);
    // The plain list is no longer wanted: its counter stepping asks for nothing; the extended
    // list's counter (0x41F byte 5, bits 6..7) asks for the extended list.
    statusExtra[1] = 0x10;
    steps(20);
    EXPECT_TRUE(requestedLists.empty());
    Bytes second = CameraStatus().bytes();
    second[5] = 0x40;
    deliver(0x41F, second);
    steps(20);
    EXPECT_EQ(requestedLists, (std::vector<uint32_t> { 0x10000 }));
}

TEST_F(CameraTransfers, UnansweredListGivenUpAfterItsRetriesAndTheOthersGoOn)
{
    silentLists = 0x0002;
    cameraInformation(3, 0);
    reportStatus();
    steps(400);
    EXPECT_EQ(protocol->cameraListState(), 6);
    const auto shutterRequests = std::count(requestedLists.begin(), requestedLists.end(), 0x0002u);
    EXPECT_EQ(shutterRequests, 6);
    // Every other list of the mask was loaded after it.
    std::vector<uint32_t> others;
    for (uint32_t bit : requestedLists)
        if (bit != 0x0002)
            others.push_back(bit);
    EXPECT_EQ(others, (std::vector<uint32_t> { 0x0001, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0200, 0x0400,
                                               0x0800, 0x1000, 0x2000 }));
    EXPECT_EQ(camera->CamShutterListSize, 0);
    EXPECT_EQ(camera->CamExposureTimeListSize, 2);
    // Not asked for again on its own.
    requestedLists.clear();
    steps(100);
    EXPECT_TRUE(requestedLists.empty());
}

TEST_F(CameraTransfers, BrokenListSkippedAndOfferedAgainAfterTheOthers)
{
    Bytes broken = lists[1];
    broken.back() ^= 0xFF;
    lists[1] = broken;
    cameraInformation(3, 0);
    reportStatus();
    steps(30);
    // The speed list failed its check; the shutter list came next.
    ASSERT_GE(requestedLists.size(), 2u);
    EXPECT_EQ(requestedLists[0], 0x0001u);
    EXPECT_EQ(requestedLists[1], 0x0002u);
    lists = cameraLists();
    steps(200);
    EXPECT_EQ(std::count(requestedLists.begin(), requestedLists.end(), 0x0001u), 2);
    EXPECT_EQ(camera->CamSpeedListSize, 3);
    EXPECT_EQ(protocol->cameraListState(), 6);
}

// ---- Camera-setting requests ---------------------------------------------------------------

struct SettingCase {
    const char* name;
    int kind;
    void (*prepare)(gen::MemCamera& camera, UnifiedProtocol& protocol);
    unsigned message;
    std::vector<Bytes> items;
};

TEST_F(CameraTransfers, CameraSettingRequestsByKind)
{
    loadLists(0);
    const SettingCase cases[] = {
        { "speed entry", 1, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamSpeedSet = 1; }, 0x331, { u24(24000) } },
        { "custom speed", 0, [](gen::MemCamera&, UnifiedProtocol& p) { p.setCustomSpeed(23.976f); }, 0x331,
          { u24(23976) } },
        { "shutter entry", 2, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamShutterSet = 1; }, 0x332, { u16(3600) } },
        { "custom shutter", 0, [](gen::MemCamera&, UnifiedProtocol& p) { p.setCustomShutter(172.8f); }, 0x332,
          { u16(1728) } },
        { "exposure time entry", 6, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamExposureTimeSet = 0; }, 0x335,
          { u16(100) } },
        { "custom exposure time", 0, [](gen::MemCamera&, UnifiedProtocol& p) { p.setCustomExposureTime(333); },
          0x335, { u16(333) } },
        { "exposure index entry", 3, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamExposureIndexSet = 1; }, 0x333,
          { join({ u24(1600), Bytes { 0 } }) } },
        // Kelvin, tint as one byte, the label; eight bytes per item on CAN.
        { "white balance entry", 4, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamWhiteBalanceSet = 2; }, 0x334,
          { join({ u16(5600), Bytes { 0 }, Bytes { 'D', 'a', 'y', 'l', 'i' } }), Bytes { 'g', 'h', 't', 0 } } },
        { "custom white balance", 0,
          [](gen::MemCamera& c, UnifiedProtocol& p) {
              c.CamWhiteBalanceSet = 0;
              p.setCustomWhiteBalance(4300, 0.0f);
          },
          0x334, { join({ u16(4300), Bytes { 0 }, Bytes { 'C', 'u', 's', 't', 'o' } }), Bytes { 'm', 0 } } },
        { "user setup", 9, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamUserSetupSet = 1; }, 0x337,
          { text("Night") } },
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*camera, *protocol);
        if (c.kind != 0) {
            EXPECT_TRUE(protocol->requestCameraSetting(c.kind));
        }
        steps(8);
        EXPECT_EQ(takeItems(c.message), c.items);
        EXPECT_TRUE(items.empty()) << "one request, nothing else";
        items.clear();
        steps(8);
        EXPECT_TRUE(takeItems(c.message).empty()) << "sent once";
    }

    // ND goes out as the ND command, not as an item.
    camera->CamNdFilterSet = 2;
    EXPECT_TRUE(protocol->requestCameraSetting(5));
    steps(4);
    const std::vector<Bytes> commands = takeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], (Bytes { 16, 12 }));
    EXPECT_TRUE(items.empty());
}

TEST_F(CameraTransfers, SettingRequestsOfACameraWithTint)
{
    loadLists(1);
    const SettingCase cases[] = {
        // The index in the extended list, then a 1.
        { "extended exposure index", 3, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamExposureIndexSet = 1; },
          0x333, { join({ u24(1), Bytes { 1 } }) } },
        // Kelvin, the tint times its divisor (10) as a u16, the label.
        { "white balance with tint", 4, [](gen::MemCamera& c, UnifiedProtocol&) { c.CamWhiteBalanceSet = 2; }, 0x336,
          { join({ u16(5600), u16(20), Bytes { 'D', 'a', 'y', 'l' } }), Bytes { 'i', 'g', 'h', 't', 0 } } },
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*camera, *protocol);
        EXPECT_TRUE(protocol->requestCameraSetting(c.kind));
        steps(8);
        EXPECT_EQ(takeItems(c.message), c.items);
        EXPECT_TRUE(items.empty());
        items.clear();
    }
}

TEST_F(CameraTransfers, SettingOutOfItsListIsNotSent)
{
    loadLists(0);
    struct Case {
        const char* name;
        int kind;
        int32_t gen::MemCamera::*selection;
        const char* warning;
    };
    const Case cases[] = {
        { "speed", 1, &gen::MemCamera::CamSpeedSet, "Selected list line out of range: Speed list" },
        { "shutter", 2, &gen::MemCamera::CamShutterSet, "Selected list line out of range: Shutter list" },
        { "white balance", 4, &gen::MemCamera::CamWhiteBalanceSet,
          "Selected list line out of range: White Balance list" },
        { "user setup", 9, &gen::MemCamera::CamUserSetupSet, "Selected list line out of range: User Setup list" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->*c.selection = 7;
        newLog();
        EXPECT_TRUE(protocol->requestCameraSetting(c.kind));
        steps(6);
        EXPECT_NE(newLog().find(c.warning), std::string::npos);
        EXPECT_TRUE(items.empty());
        camera->*c.selection = -1;
    }
    // The request is over: the lists go on as before.
    EXPECT_EQ(protocol->cameraListState(), 6);
}

TEST_F(CameraTransfers, SettingRefusedWhileTheCameraReportedANewOne)
{
    loadLists(0);
    // The camera itself selects the second shutter entry.
    deliver(0x454, join({ Bytes { 0 }, u16(36000) }));
    EXPECT_EQ(camera->CamShutterSet, 1);
    EXPECT_GT(protocol->cameraSettingBusy(), 0);
    EXPECT_FALSE(protocol->requestCameraSetting(2));
    steps(3);
    EXPECT_TRUE(protocol->requestCameraSetting(2));
    EXPECT_FALSE(protocol->requestCameraSetting(7)) << "no such kind";
}

TEST_F(CameraTransfers, AutomaticWhiteBalanceThroughItsTrigger)
{
    struct Case {
        const char* name;
        bool acknowledges;
    };
    const Case cases[] = {
        { "at once", false },
        { "after the camera acknowledges", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLink();
        loadLists(0);
        cameraInformation(3, 0, c.acknowledges);
        camera->CamDataAvailable = gen::CamDataState::Available;
        camera->CamWhiteBalanceSet = 1;
        EXPECT_TRUE(protocol->requestCameraSetting(4));
        steps(25);
        if (c.acknowledges) {
            EXPECT_TRUE(takeCommands().empty()) << "waiting for the camera";
            EXPECT_EQ(camera->CamWhiteBalanceSet, 1);
            deliver(0x402, Bytes { 3, 1 });
            steps(12);
        }
        const std::vector<Bytes> commands = takeCommands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands[0], (Bytes { 6, 1 }));
        EXPECT_EQ(camera->CamWhiteBalanceSet, -1);
        EXPECT_TRUE(takeItems(0x334).empty()) << "no list line";
    }
}

TEST_F(CameraTransfers, CustomWhiteBalanceNeedsAList)
{
    newLog();
    protocol->setCustomWhiteBalance(4300, 1.0f);
    EXPECT_NE(newLog().find("List does not exist! Custom WB not possible!"), std::string::npos);
    cameraInformation(3, 0);
    reportStatus();
    steps(30);
    EXPECT_TRUE(takeItems(0x334).empty());
    EXPECT_TRUE(takeItems(0x336).empty());
}

} // namespace
