// The filter device, the slider as a distance-source switch, the end slate and the remaining
// distance-device items, on a clock of the test's own.

#include "AccessWorld.h"
#include "BulkRecords.h"
#include "RadioRounds.h"
#include "SharedRadioParts.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using accesstest::AccessWorld;
using bulk::Bytes;
using namespace std::chrono_literals;

using accesstest::filterPart;

namespace {

// Fixture for the tests below. Each test writes inputs into the blocks inherited from AccessWorld
// or calls setters on `parts`, then reads back the items that arms or the fields it writes. An
// item on part or device level is a code with a byte payload. Pending words hold item n in bit n +
// 1, so masks such as 0x80000 (bit 19) stand for item 18.
class RadioFilter : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        // The lambda reads `now` at every call, so a test moves time forward simply by adding to
        // the member; nothing here sleeps.
        parts.setClock([this] { return now; });
    }

    // The payload of the part's first pending item, and the round cleared.
    Bytes takePartItem(int part, int expectedCode)
    {
        // Starts at a value no test expects, so a call that produces no item and leaves the code
        // alone also fails the comparison below.
        uint8_t code = 0xFF;
        Bytes payload;
        EXPECT_TRUE(parts.makePartItem(code, payload, part));
        EXPECT_EQ(code, expectedCode);
        parts.clearSentPartItems();
        return payload;
    }

    // Returns the armed device items as code and payload pairs, in the order they are made.
    // Drained items do not come back, so an empty second drain means nothing was armed in between.
    accesstest::Items drainDeviceSet() { return accesstest::deviceSetRound(parts, true); }

    // A filter sync report: mode byte and sync value.
    void reportFilter(uint8_t mode)
    {
        // The part comes first and the mode sits at index 4, followed by the two bytes of the sync
        // value, here 0x0010. Shrinking asks for capacity equal to size, so a read past the
        // seventh byte would leave the buffer.
        Bytes data = { uint8_t(filterPart), 0x40, 0x00, 0x20, mode, 0x00, 0x10 };
        data.shrink_to_fit();
        // A failed ASSERT leaves only this helper; the calling test carries on with the mode
        // reported before.
        ASSERT_TRUE(parts.takeMotorStatus(data, 0));
        // Whatever the report armed goes out first.
        uint8_t code = 0;
        Bytes payload;
        // Ends only because clearing removes the item just made. Without this drain, a leftover
        // item could be taken for the one the test case is about to arm.
        while (parts.makePartItem(code, payload, filterPart))
            parts.clearSentPartItems();
    }

    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::now() };
    SharedRadioParts parts { blocks(), {}, {} };
};

} // namespace

TEST_F(RadioFilter, SyncAndSafeAreaRequestsByTheFilterMode)
{
    struct Case {
        const char* what;
        uint8_t reported; // mode byte of the peer's last sync block
        bool sync;        // true: setFilterSync, false: setFilterSafeArea
        bool on;
        int sent;         // -1: nothing armed
    };
    // The sent byte is the low mode bits plus 0x80 for sync and 0x40 for the safe area. Switching
    // on what is already on clears it: 0x02 becomes 130 (0x82), while 0x82 becomes 2. The other
    // flag survives, so 0x82 with the safe area added gives 66 + 0x80 = 0xC2.
    const Case cases[] = {
        { "sync on", 0x02, true, true, 130 },
        { "sync on while synced", 0x82, true, true, 2 },
        { "sync off keeping the safe area", 0x42, true, false, 2 + 0x40 },
        { "no sync in mode 1", 0x01, true, true, -1 },
        { "safe area on", 0x01, false, true, 65 },
        { "safe area on while set", 0x41, false, true, 1 },
        { "safe area keeping the sync", 0x82, false, true, 66 + 0x80 },
        { "no safe area in mode 0", 0x00, false, true, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reportFilter(c.reported);
        if (c.sync)
            parts.setFilterSync(c.on);
        else
            parts.setFilterSafeArea(c.on);
        if (c.sent < 0) {
            // Looks at the bit of item 18 alone, so other pending items of the part would not
            // matter.
            EXPECT_EQ(parts.partPending(filterPart) & 0x80000, 0u);
            continue;
        }
        EXPECT_EQ(takePartItem(filterPart, 18), (Bytes { uint8_t(c.sent) }));
    }
}

TEST_F(RadioFilter, SyncStepsAndTheDisplayTimingOut)
{
    // The step travels as a signed 16-bit number, high byte first: index 0 upwards gives 0x01F4 =
    // 500, index 2 downwards gives 0xFF9C = -100.
    parts.setFilterSyncStep(0, true, true);
    EXPECT_EQ(takePartItem(filterPart, 16), (Bytes { 0x01, 0xF4 }));
    parts.setFilterSyncStep(2, false, true);
    EXPECT_EQ(takePartItem(filterPart, 16), (Bytes { 0xFF, 0x9C }));
    // Standing: the item carries no step.
    parts.setFilterSyncStep(1, true, false);
    EXPECT_EQ(takePartItem(filterPart, 16), Bytes {});
    // An index outside the step table arms nothing at all, unlike the standing case above, which
    // still sends an empty item.
    parts.setFilterSyncStep(5, true, true);
    EXPECT_EQ(parts.partPending(filterPart), 0u);

    externalDevices->CinefadeAvailable = 1;
    distanceMeasure->CtmState = gen::CtmStates::Reading;
    parts.setFilterSyncStep(0, true, false);
    // Takes the item off the part, so that the check for item 16 after the timeout sees only what
    // the later touch arms.
    takePartItem(filterPart, 16);
    now += 1900ms;
    parts.updateFilterDisplay();
    EXPECT_EQ(externalDevices->CinefadeShowGui, 1);
    // 1.9 s after the touch the display still shows, at 2.1 s it is gone, so the limit lies
    // between the two.
    now += 200ms;
    parts.updateFilterDisplay();
    EXPECT_EQ(externalDevices->CinefadeShowGui, 0);
    EXPECT_TRUE(parts.filterTimedOut());
    // The next touch only brings the display back.
    parts.setFilterSyncStep(0, true, true);
    EXPECT_FALSE(parts.filterTimedOut());
    // Bit 17 is item 16: the touch that wakes the display is used up by that and moves no sync
    // value.
    EXPECT_EQ(parts.partPending(filterPart) & 0x20000, 0u);
    parts.updateFilterDisplay();
    EXPECT_EQ(externalDevices->CinefadeShowGui, 1);

    // A display mode of the settings decides alone; without a reading the filter shows while
    // it is there.
    persistent->CinefadeDisplayModeValue = gen::CinefadeDisplayMode(2);
    parts.updateFilterDisplay();
    EXPECT_EQ(externalDevices->CinefadeShowGui, 0);
    distanceMeasure->CtmState = gen::CtmStates::Off;
    parts.updateFilterDisplay();
    EXPECT_EQ(externalDevices->CinefadeShowGui, 1);
}

TEST_F(RadioFilter, ValidAreaOfTheIrisTarget)
{
    struct Case {
        bool inverse;
        float start, end, target;
        bool inside;
    };
    // The direction of the iris table decides which end must be the lower one. Inverse takes start
    // <= target <= end, with 0.6 still inside 0.2 to 0.6; otherwise start must be above end, so
    // 0.6 to 0.2 holds 0.4 but 0.2 to 0.6 does not.
    const Case cases[] = {
        { true, 0.2f, 0.6f, 0.4f, true },  { true, 0.2f, 0.6f, 0.6f, true },  { true, 0.2f, 0.6f, 0.7f, false },
        { false, 0.6f, 0.2f, 0.4f, true }, { false, 0.2f, 0.6f, 0.4f, false },
    };
    externalDevices->CinefadeSet = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inverse << " " << c.start << " " << c.end << " " << c.target);
        lens->LensTableIris.LensTableInverse = c.inverse;
        externalDevices->CinefadeStart = c.start;
        externalDevices->CinefadeEnd = c.end;
        dynamic->IrisTargetValue = c.target;
        parts.updateFilterDisplay();
        EXPECT_EQ(externalDevices->CinefadeValidArea, c.inside ? 1 : 0);
    }
}

TEST_F(RadioFilter, SliderOnTheZvjSelectsTheSourceAgainWhenFocusIsBack)
{
    persistent->SliderAssignment = gen::Axis::ZVJ;
    distanceMeasure->ZvjActiveSource = 2;
    parts.applySliderMode(gen::Axis::ZVJ);
    const auto applied = drainDeviceSet();
    // Item 7: source 1 with the slider flag; item 8: 3.
    EXPECT_EQ(applied, (std::vector<std::pair<int, Bytes>> { { 0, { 0x00, 0x10 } }, { 7, { 0x11 } }, { 8, { 0x03 } } }));
    // Bit 9 is item 8 of part 3, armed by the same call next to the device items.
    EXPECT_EQ(parts.partPending(3) & 0x200, 0x200u);

    motors->FocusMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    motors->FocusMotor.CalRequest = 1;
    EXPECT_EQ(parts.sliderSourceState(true), 1);
    // This call also records that focus is away. The later check sends item 7 only on the change
    // from that state, so leaving it out would remove the edge being tested.
    parts.checkSliderSource(true);
    EXPECT_TRUE(drainDeviceSet().empty());
    motors->FocusMotor.CalRequest = 0;
    EXPECT_EQ(parts.sliderSourceState(false), 1) << "no lens data";
    parts.checkSliderSource(true);
    EXPECT_EQ(drainDeviceSet(), (std::vector<std::pair<int, Bytes>> { { 7, { 0x11 } } }));
    parts.checkSliderSource(true);
    EXPECT_TRUE(drainDeviceSet().empty()) << "only when it comes back";

    // With the slider on another axis the state is 0, whatever the lens data says.
    persistent->SliderAssignment = gen::Axis::Zoom;
    EXPECT_EQ(parts.sliderSourceState(false), 0);
}

TEST_F(RadioFilter, RemainingDeviceItems)
{
    parts.setItemPair(12, 0x12, 0x34);
    // The distance follows the first byte as two more. 0x49 has its top bit clear, so the code
    // counts as positive and is sent; 20.0 below does not pass and leaves one byte.
    parts.setItem13(0x05, 2.5f);
    parts.setItemPair(14, 0x01, 3);
    EXPECT_EQ(drainDeviceSet(), (std::vector<std::pair<int, Bytes>> {
                                    { 12, { 0x12, 0x34 } }, { 13, { 0x05, 0x49, 0xC4 } }, { 14, { 0x01, 0x03 } } }));

    // A distance whose code reads negative goes without it.
    parts.setItem13(0x06, 20.0f);
    EXPECT_EQ(drainDeviceSet(), (std::vector<std::pair<int, Bytes>> { { 13, { 0x06 } } }));

    // Device types just reported hold item 14 back, as does a value beyond 4.
    Bytes types = { 0x01, 0x02 };
    types.shrink_to_fit();
    // Taking the types starts the lock that countDownTypeLock() runs down; six calls are enough to
    // open it again.
    ASSERT_TRUE(parts.takeDeviceTypes(types));
    parts.setItemPair(14, 0x01, 2);
    parts.setItemPair(14, 0x01, 9);
    EXPECT_TRUE(drainDeviceSet().empty());
    for (int round = 0; round < 6; ++round)
        parts.countDownTypeLock();
    parts.setItemPair(14, 0x01, 2);
    EXPECT_EQ(drainDeviceSet(), (std::vector<std::pair<int, Bytes>> { { 14, { 0x01, 0x02 } } }));
}

TEST_F(RadioFilter, FocusModeAndTheChosenSource)
{
    parts.setFocusModeItems(int(gen::Axis::Focus), true);
    EXPECT_EQ(takePartItem(1, 8), (Bytes { 5 }));
    EXPECT_EQ(drainDeviceSet(), (std::vector<std::pair<int, Bytes>> { { 5, { 0x01 } } }));
    // The iris has no such item: part 2 stays without anything pending.
    parts.setFocusModeItems(int(gen::Axis::Iris), true);
    EXPECT_EQ(parts.partPending(2), 0u);

    // The cases build on each other. One device gives no choice (-1); with two, the active source
    // decides, 2 giving 0 and 1 giving 1. The last case keeps active source 1, yet the pair Bug1
    // on top and Horn at the bottom turns the result into 7.
    distanceMeasure->FocusBugDeviceCount = 1;
    EXPECT_EQ(parts.chooseDistanceSource(), -1);
    distanceMeasure->FocusBugDeviceCount = 2;
    distanceMeasure->ZvjActiveSource = 2;
    EXPECT_EQ(parts.chooseDistanceSource(), 0);
    distanceMeasure->ZvjActiveSource = 1;
    EXPECT_EQ(parts.chooseDistanceSource(), 1);
    distanceMeasure->ZvjTypeTop = gen::ZvjTargetType::Bug1;
    distanceMeasure->ZvjTypeBottom = gen::ZvjTargetType::Horn;
    EXPECT_EQ(parts.chooseDistanceSource(), 7);
}

TEST_F(RadioFilter, EndSlate)
{
    dynamic->EndSlateModeActive = 1;
    parts.startEndSlate();
    // An inactive report counts only after an active one, since the peer may not have taken up the
    // start yet.
    parts.checkEndSlate(false);
    EXPECT_EQ(dynamic->EndSlateModeActive, 1) << "not yet reported active";
    parts.checkEndSlate(true);
    parts.checkEndSlate(false);
    EXPECT_EQ(dynamic->EndSlateModeActive, 0) << "inactive after active";

    dynamic->EndSlateModeActive = 1;
    parts.startEndSlate();
    now += 2s;
    // By 2 s the waiting time has run out, and the report at that moment settles it: active keeps
    // the slate and ends the watch, so the inactive report that follows changes nothing.
    parts.checkEndSlate(true);
    EXPECT_EQ(dynamic->EndSlateModeActive, 1);
    parts.checkEndSlate(false);
    EXPECT_EQ(dynamic->EndSlateModeActive, 1) << "kept once the time is up";

    // Starting again renews the watch. This time no active report ever came before the time ran
    // out, so the mode is dropped.
    parts.startEndSlate();
    now += 3s;
    parts.checkEndSlate(false);
    EXPECT_EQ(dynamic->EndSlateModeActive, 0);
}

TEST_F(RadioFilter, SmallFocusQuestions)
{
    EXPECT_FALSE(parts.hasFocusPosition());
    lens->LensTableFocusImperial.TableActive = 1;
    dynamic->FocusActPosNorm = 0.1f;
    EXPECT_TRUE(parts.hasFocusPosition());
    EXPECT_TRUE(parts.isFocusIdle());
    motors->FocusMotor.CalActive = 1;
    EXPECT_FALSE(parts.isFocusIdle());
    EXPECT_EQ(parts.markerValue(0.0f), -1.0f);

    // Bit 3 is set in 0x8 and yields code 2, one less than the bit. The call notes the bit in
    // `sent`, which makes the second call fail although `word` still has it. Bit 40 lies beyond
    // the 32-bit word and is refused, as shifting that far would be undefined.
    uint32_t word = 0x8, sent = 0;
    uint8_t code = 0;
    EXPECT_TRUE(SharedRadioParts::takeBit(word, sent, 3, code));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(SharedRadioParts::takeBit(word, sent, 3, code)) << "already sent";
    EXPECT_FALSE(SharedRadioParts::takeBit(word, sent, 40, code));
}
