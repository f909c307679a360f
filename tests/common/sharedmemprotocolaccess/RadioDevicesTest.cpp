// What the peer reports about its motors and distance devices, from message bytes into the
// motor records and MemDistanceMeasure, and the items the unit sends back, in their order.

#include "AccessWorld.h"
#include "BulkRecords.h"
#include "RadioRounds.h"
#include "SharedRadioParts.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using bulk::Bytes;
using Ids = std::vector<uint32_t>;

using accesstest::auxPart;
using accesstest::filterPart;
using accesstest::focusPart;
using accesstest::zoomPart;

namespace {

// Messages built byte by byte go through the take calls of a SharedRadioParts, and the tests then
// look at the shared blocks, the published event ids, the log and the armed items. The parts
// object works on the same blocks that the tests reach through motors, persistent, dynamic and
// distanceMeasure, so a value set there beforehand steers a call and a value read there afterwards
// shows its result. What a message or setter arms stays pending: makePartItem or a device-set
// round hands it out, and the matching clearSent call ends the round. publishedIds and newLog hand
// over what has gathered since they were last read, so where they stand among the steps matters.
class RadioDevices : public AccessWorld {
protected:
    SharedRadioParts parts { blocks(), {}, {} };

    // Exactly the received bytes, so a read past them is a read past the allocation.
    static Bytes exact(Bytes bytes)
    {
        // A vector may keep spare capacity behind its last byte, and a read into that would go
        // unnoticed by a memory checker. Giving the spare room back puts the end of the allocation
        // at the end of the message.
        bytes.shrink_to_fit();
        return bytes;
    }

    // The items the distance-device set gives out this round.
    accesstest::Items drainDeviceSet() { return accesstest::deviceSetRound(parts, false); }

    // Parts as after a start, on a clock of the test's own, the log read up to here.
    struct Started {
        // The second parts object is built on the blocks of the running test, so what it stores
        // can be checked through the fixture's own pointers.
        explicit Started(RadioDevices& world)
            : parts(world.blocks(), {}, {})
        {
            // The lambda keeps a pointer to this object, so a Started has to stay where it was
            // built: a copy would go on reading the time of the first one. Time stands still until
            // a test adds to now.
            parts.setClock([this] { return now; });
            // Drops what was logged up to and during construction, so that a later newLog holds
            // just the lines the test itself caused.
            world.newLog();
        }
        SharedRadioParts parts;
        std::chrono::steady_clock::time_point now {};
    };
};

// Motor status data: part, flags, ownership, motor byte, then the blocks.
Bytes motorStatus(int part, uint8_t flags, uint8_t ownership, uint8_t motor, const Bytes& blocks)
{
    // Nothing here compares the blocks with the flags. That is what lets a test announce a block
    // with a flag bit and then deliver too few bytes for it.
    return bulk::join({ { uint8_t(part), flags, ownership, motor }, blocks });
}

// A distance as the peer codes it: 0.0001, 0.001, 0.01 or 0.1 m per step by the top bits.
uint16_t distanceCode(int thousandths)
{
    // The top bits 01 choose the step of 0.001 m, which leaves 14 bits for the number: 2500
    // becomes 0x49C4 and stands for 2.5 m. An argument above 16383 would run into the step bits
    // and change the scale.
    return uint16_t(0x4000 | thousandths);
}

} // namespace

// One message with four blocks is followed field by field. Flags 0x27 set bits 0, 1, 2 and 5, and
// the blocks stand in that same order: gear, limits, soft limits, manual calibration. A block out
// of its place would be read as its neighbour.
TEST_F(RadioDevices, MotorStatusOfAnOwnedPartLandsInItsRecord)
{
    // The knob assignment makes AUX an axis this unit wants. The calibration nibble and the gear
    // block are taken over for owned parts, so without it most of the expectations below would not
    // hold.
    persistent->KnobAssignment = gen::Axis::AUX;
    // The state starts as Absent so that the report has to move it: a motor that was absent and
    // now reports becomes NewConnected.
    motors->AUXMotor.State = gen::MotorStatus::Absent;
    const Bytes blocks = bulk::join({ { 0x8C, 0x00 },                                   // gear: automatic, 12 teeth
                                      bulk::be(3000, 2), bulk::be(1000, 2),             // limits, larger first
                                      bulk::be(1200, 2), bulk::be(2800, 2),             // soft limits
                                      { 0x00, 0x00, 0x01, 0x00 } });                    // manual calibration possible
    // Owner 0 (ours), override code 1 (catch), offset on; torque 3, right side, nibble 5.
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0x27, 0x09, 0x75, blocks)), 0));

    const gen::Motor& aux = motors->AUXMotor;
    EXPECT_EQ(aux.State, gen::MotorStatus::NewConnected);
    EXPECT_EQ(aux.CalActive, 0);
    // Nibble 5 is binary 0101: request and skippable are set, active is not.
    EXPECT_EQ(aux.CalRequest, 1);
    EXPECT_EQ(aux.CalSkippable, 1);
    EXPECT_EQ(aux.OffsetActive, 1);
    EXPECT_EQ(aux.Side, gen::MotorSide::Right);
    // Gear byte 0x8C splits into 0x80 for automatic and 0x0C for the 12 teeth.
    EXPECT_EQ(aux.GearTeethAuto, 1);
    EXPECT_EQ(aux.GearTeethAct, 12);
    // The message carries 3000 before 1000, yet the smaller number lands in the lower bound: the
    // pair is put in order when it is stored.
    EXPECT_EQ(aux.BndLower, 1000);
    EXPECT_EQ(aux.BndUpper, 3000);
    EXPECT_EQ(aux.SoftBndLower, 1200);
    EXPECT_EQ(aux.SoftBndUpper, 2800);
    EXPECT_EQ(aux.ManualCalibrationPossible, 1);
    EXPECT_EQ(persistent->AUXTorque, 3);
    EXPECT_EQ(dynamic->OverrideAuxForGui, gen::MotorPriorityForGui::Catch);
    // Reading the ids also empties the list, so the check after the repeated report sees just what
    // that second report published.
    const Ids events = publishedIds();
    EXPECT_NE(std::find(events.begin(), events.end(), gen::VarAUXMotorChanged), events.end());
    // A change to one motor is announced for that motor alone; focus listeners are left in peace.
    EXPECT_EQ(std::find(events.begin(), events.end(), gen::VarFocusMotorChanged), events.end());

    // The same report again changes nothing.
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0x27, 0x09, 0x75, blocks)), 0));
    // Events follow a change of content, not the arrival of a message, so a peer that repeats its
    // status does not wake the readers again.
    EXPECT_EQ(publishedIds(), Ids {});
}

// High bits of a limit are dropped depending on the lens, and the pair is ordered after that. With
// the MVQ lens 0xC100 becomes 0x0100 and so ends up below 0x0200; ordering the raw numbers first
// would leave the lower bound above the upper one.
TEST_F(RadioDevices, LimitsAreMaskedByTheLensType)
{
    struct Case {
        gen::LensType lens;
        uint16_t first, second;
        int lower, upper;
    };
    // The same pair 0xC100 and 0x0200 runs through three lens types: it loses the two top bits
    // (0x0100), the top bit (0x4100) or nothing (0xC100). The first row shows that a number
    // without those bits passes unchanged.
    const Case cases[] = {
        { gen::LensType::MVQLens, 0x1234, 0x0100, 0x0100, 0x1234 },
        { gen::LensType::MVQLens, 0xC100, 0x0200, 0x0100, 0x0200 },
        { gen::LensType::MVRLens, 0xC100, 0x0200, 0x0200, 0x4100 },
        { gen::LensType::Cooke, 0xC100, 0x0200, 0x0200, 0xC100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.lens) << " " << c.first);
        // The lens type is read from the camera block when the status arrives, so it has to be set
        // before the call.
        camera->CamLensType = c.lens;
        ASSERT_TRUE(parts.takeMotorStatus(
            exact(motorStatus(3, 0x02, 0, 0x21, bulk::join({ bulk::be(c.first, 2), bulk::be(c.second, 2) }))), 0));
        EXPECT_EQ(motors->ZVJMotor.BndLower, c.lower);
        EXPECT_EQ(motors->ZVJMotor.BndUpper, c.upper);
    }
}

// The length is checked against the flags before anything is stored. A status that failed halfway
// would leave a motor record mixed from old and new values.
TEST_F(RadioDevices, StatusShorterThanItsBlocksIsRefusedWhole)
{
    // One byte fewer than each block holds.
    const size_t shortBlocks[] = { 1, 3, 3, 1, 3, 3, 2, 2 };
    // One flag at a time, so that each block's length is tested by itself and a wrong size in one
    // cannot be hidden by another.
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        const uint8_t flags = uint8_t(1u << bit);
        const Bytes blocks(shortBlocks[bit], 0x7F);
        // Whole blocks are compared before and after, which also catches a write to a field this
        // test does not name.
        const auto motorsBefore = motorsBlock->snapshot();
        const auto persistentBefore = persistentBlock->snapshot();
        EXPECT_FALSE(parts.takeMotorStatus(exact(motorStatus(filterPart, flags, 0x09, 0x75, blocks)), 0));
        EXPECT_EQ(motorsBlock->snapshot(), motorsBefore);
        EXPECT_EQ(persistentBlock->snapshot(), persistentBefore);
        // Even the first-report announcement of the filter part must wait for the length check, so
        // a refused status leaves the device unavailable.
        EXPECT_EQ(externalDevices->CinefadeAvailable, 0);
        EXPECT_EQ(publishedIds(), Ids {});
    }
    for (const Bytes& tooShort : { Bytes {}, Bytes { 0x06 }, Bytes { 0x06, 0x00, 0x00 } })
        EXPECT_FALSE(parts.takeMotorStatus(exact(tooShort), 0)) << tooShort.size();
    // A part the unit does not own reads only the byte after the first five blocks.
    EXPECT_FALSE(parts.takeMotorStatus(exact(motorStatus(focusPart, 0x21, 0, 0, { 0x80, 0x00 })), 0));
    // Flags 0x21 announce the two gear bytes and the block of bit 5. The gear bytes are stepped
    // over, then one byte is read, so two bytes are refused above and three are enough here.
    EXPECT_TRUE(parts.takeMotorStatus(exact(motorStatus(focusPart, 0x21, 0, 0x03, { 0x80, 0x00, 0x01 })), 0));
    EXPECT_EQ(motors->FocusMotor.ManualCalibrationPossible, 1);
    // The motor byte is 0x03, so its nibble is not zero; the field stays 0 because the nibble is
    // ignored, not because nothing was sent.
    EXPECT_EQ(motors->FocusMotor.CalActive, 0) << "the calibration nibble is for owned parts";
    EXPECT_EQ(motors->FocusMotor.GearTeethAct, 0) << "nor are the blocks";
}

// The first report of the filter part sets its state word, and the change of that word is what
// arms item 0. A second report finds the word already set and arms nothing.
TEST_F(RadioDevices, FirstFilterReportAnnouncesItsPartOnce)
{
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(filterPart, 0, 0, 0x20, {})), 0));
    EXPECT_EQ(externalDevices->CinefadeAvailable, 1);
    // The bits 1, 2, 6 and 9 add up to 0x0246, the number that goes out in the item below.
    EXPECT_EQ(parts.partState(filterPart), (1u << 1) | (1u << 2) | (1u << 6) | (1u << 9));
    uint8_t code = 0xFF;
    Bytes payload;
    ASSERT_TRUE(parts.makePartItem(code, payload, filterPart));
    EXPECT_EQ(code, 0);
    // The state word is sent low byte first: 0x0246 becomes 0x46, 0x02. Limits and distances in
    // the received messages come high byte first, so the two must not share one helper.
    EXPECT_EQ(payload, (Bytes { 0x46, 0x02 }));
    // Ends the round. Without it the announcement would still be pending, and the zero expected at
    // the end could not tell a repeat from a leftover.
    parts.clearSentPartItems();
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(filterPart, 0, 0, 0x20, {})), 0));
    EXPECT_EQ(parts.partPending(filterPart), 0u);
}

// Flag 0x40 brings a block of three bytes. In its first byte the two top bits are the sync and
// safe-area switches and the low bits the mode, so 0xC2 means both on and mode 2.
TEST_F(RadioDevices, FilterSyncBlock)
{
    const Bytes sync = bulk::join({ { 0xC2 }, bulk::be(0x0123, 2) });
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(filterPart, 0x40, 0, 0x20, sync)), 0));
    EXPECT_EQ(externalDevices->CinefadeSet, 1);
    EXPECT_EQ(externalDevices->CinefadeSafeArea, 1);
    EXPECT_EQ(externalDevices->CinefadeMode, gen::CinefadeMode::Cinefade);
    const std::string log = newLog();
    EXPECT_NE(log.find("CINEFADE: Sync is active: true"), std::string::npos) << log;
    EXPECT_NE(log.find("CINEFADE: Current Mode: 2"), std::string::npos) << log;

    // Mode 3 has no name. It is logged, but the message is still accepted and its other bits
    // count: the sync switch is now clear and CinefadeSet goes back to 0.
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(filterPart, 0x40, 0, 0x20, { 0x03, 0, 0 })), 0));
    EXPECT_NE(newLog().find("Unknown Cinefade mode received"), std::string::npos);
    EXPECT_EQ(externalDevices->CinefadeSet, 0);
}

// What an ownership byte leads to depends on the state the motor had before, on whether an axis
// assignment wants it and on the cable role. The test walks one motor through these in order, and
// each stage builds on the settings of the one before.
TEST_F(RadioDevices, OwnershipOfAMotorTheUnitDrives)
{
    dynamic->RadioState = gen::RadioStates::Operating;
    // The slider is used here and the knob in the first test: an assignment to either makes the
    // axis wanted.
    persistent->SliderAssignment = gen::Axis::AUX;
    // Unknown and wanted: present, and the mode item is armed.
    motors->AUXMotor.State = gen::MotorStatus::Unknown;
    // Ownership 0x18 meets a motor in state Unknown and the unit takes it. The table below sends
    // the same byte to a motor that is already Present and gets Unavailable.
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0, 0x18, 0x2F, {})), 0));
    EXPECT_EQ(motors->AUXMotor.State, gen::MotorStatus::Present);
    EXPECT_NE(parts.partPending(auxPart) & 0x200, 0u);

    struct Case {
        const char* what;
        uint8_t ownership;
        gen::MotorStatus state;
        gen::MotorConnection connection;
    };
    const Case cases[] = {
        { "nobody's", 0x20 | 0x18, gen::MotorStatus::Unknown, gen::MotorConnection::NotConnected },
        { "someone else's", 0x18, gen::MotorStatus::Unavailable, gen::MotorConnection::NotConnected },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case has changed the state, so it is put back to Present; otherwise the
        // second case would start from Unknown and take the motor instead of losing it.
        motors->AUXMotor.State = gen::MotorStatus::Present;
        ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0, c.ownership, 0x2F, {})), 0));
        EXPECT_EQ(motors->AUXMotor.State, c.state);
        EXPECT_EQ(motors->AUXMotor.ConnectState, c.connection);
    }

    // As a slave the unit takes the motor over the cable.
    dynamic->CanConnectState = gen::CanConnectState::QmtSlave;
    motors->AUXMotor.State = gen::MotorStatus::Present;
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0, 0x18, 0x2F, {})), 0));
    // The ownership byte is again 0x18, which cost the unit the motor in the table above. The
    // slave role alone turns the result into a cable connection.
    EXPECT_EQ(motors->AUXMotor.ConnectState, gen::MotorConnection::ConnectedToCable);
    // 0x127 is bits 0, 1, 2, 5 and 8 of the part's state word.
    EXPECT_EQ(parts.partState(auxPart), 0x127u);

    // No longer wanted: given back.
    persistent->SliderAssignment = gen::Axis::Off;
    // Set by hand so that the zero expected below shows a request being cleared and not one that
    // was never there.
    motors->AUXMotor.CalRequest = 1;
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0, 0x18, 0x2F, {})), 0));
    EXPECT_EQ(motors->AUXMotor.State, gen::MotorStatus::Unknown);
    EXPECT_EQ(motors->AUXMotor.ConnectState, gen::MotorConnection::NotConnected);
    EXPECT_EQ(motors->AUXMotor.CalRequest, 0);
    EXPECT_EQ(parts.partState(auxPart), 0u);
    // Giving the motor back is more than local bookkeeping: an item is armed as well, so the peer
    // hears of it.
    EXPECT_NE(parts.partPending(auxPart) & 0x800, 0u);
}

// A device's distance is stored in that device's own fields, and copied to the Ctm fields if the
// device is the active source. The message is a device number from 0 and a two-byte code.
TEST_F(RadioDevices, DeviceDistanceIntoItsDeviceAndTheActiveSource)
{
    distanceMeasure->FocusBugDeviceCount = 1;
    // The active source counts from 1 while the message counts devices from 0, so source 1 is
    // device 0.
    distanceMeasure->ZvjActiveSource = 1;
    ASSERT_TRUE(parts.takeDeviceDistance(exact(bulk::join({ { 0x00 }, bulk::be(distanceCode(2500), 2) }))));
    // Code 0x49C4 gives 2.5 m. That is 98.43 inches, taken as 98, which splits into 8 feet (96
    // inches) and 2 inches.
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugDistance1Meter, 2.5f);
    EXPECT_EQ(distanceMeasure->FocusBugDistance1State, gen::CtmStates::Reading);
    // 98 inches.
    EXPECT_EQ(distanceMeasure->FocusBugDistance1Feet, 8);
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugDistance1Inch, 2.0f);
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::Reading);
    EXPECT_FLOAT_EQ(distanceMeasure->CtmDistanceMeter, 2.5f);
    EXPECT_FLOAT_EQ(parts.deviceDistance(0), 2.5f);

    struct Case {
        uint16_t code;
        gen::CtmStates state;
    };
    // The topmost codes are states and not distances; read as numbers they would be distances of
    // more than 1600 m. The active source then shows 0 m with the state.
    for (const Case& c : { Case { 0xFFFD, gen::CtmStates::OutOfRange }, { 0xFFFE, gen::CtmStates::Horn },
                           { 0xFFFF, gen::CtmStates::Off } }) {
        ASSERT_TRUE(parts.takeDeviceDistance(exact(bulk::join({ { 0x00 }, bulk::be(c.code, 2) }))));
        EXPECT_EQ(distanceMeasure->CtmState, c.state) << c.code;
        EXPECT_EQ(distanceMeasure->CtmDistanceMeter, 0.0f);
        EXPECT_FLOAT_EQ(distanceMeasure->FocusBugDistance1Meter, 2.5f) << "the device keeps its distance";
    }
    // Another device is not the active source.
    ASSERT_TRUE(parts.takeDeviceDistance(exact(bulk::join({ { 0x01 }, bulk::be(distanceCode(1000), 2) }))));
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugDistance2Meter, 1.0f);
    // Off is left from code 0xFFFF in the loop, so a reading from device 1 has not touched the
    // active source.
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::Off);
    // Throws away the events of the good readings above, so that the empty list at the end speaks
    // for the last three calls.
    published();
    // Device 7 has no fields here. The message is well formed and so accepted, but nothing is
    // stored or published, unlike the too short ones after it, which are refused.
    EXPECT_TRUE(parts.takeDeviceDistance(exact(bulk::join({ { 0x07 }, bulk::be(distanceCode(1000), 2) }))));
    EXPECT_FALSE(parts.takeDeviceDistance(exact({ 0x00, 0x41 })));
    EXPECT_FALSE(parts.takeDeviceDistance(exact({})));
    EXPECT_EQ(publishedIds(), Ids {});
}

// The first byte holds one flag per block: 0x1D sets bits 0, 2, 3 and 4 for limits, plane offset,
// crossover and field of view. The blocks follow the three header bytes in that order.
TEST_F(RadioDevices, DistanceDeviceStatusWithItsBlocks)
{
    const Bytes blocks = bulk::join({ bulk::be(distanceCode(9000), 2), bulk::be(distanceCode(1000), 2), // limits
                                      bulk::be(uint16_t(int16_t(-150)), 2),                              // plane offset
                                      bulk::be(distanceCode(4000), 2),                                   // crossover
                                      { 0x02 } });                                                       // field of view
    // Active source 3, two devices, sensitivity 64.
    ASSERT_TRUE(parts.takeDistanceDeviceStatus(exact(bulk::join({ { 0x1D, uint8_t(0x40 | (2 << 2)), 64 }, blocks }))));
    EXPECT_EQ(distanceMeasure->ZvjActiveSource, 3);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 2);
    // Sensitivity is rescaled on the way in: 64 from the message is stored as 50.
    EXPECT_EQ(distanceMeasure->FocusBugSensitivity, 50);
    // The limits come larger first, 9 m and then 1 m.
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugUpperLimit, 9.0f);
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugLowerLimit, 1.0f);
    // The plane offset is a signed number of hundredths of a metre, -150 for -1.5 m, and not a
    // distance code; a distance code could not be negative.
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugPlaneOffset, -1.5f);
    EXPECT_FLOAT_EQ(parts.planeOffset(), -1.5f);
    EXPECT_FLOAT_EQ(distanceMeasure->FocusBugCrossoverDistance, 4.0f);
    EXPECT_EQ(distanceMeasure->FocusBugFieldOfView, gen::FocusBugFOV::ExtraWide);
    // After construction the set announces itself once.
    EXPECT_EQ(parts.deviceSetState(), (1u << 8) | (1u << 9));
    ASSERT_TRUE(parts.takeDistanceDeviceStatus(exact({ 0x00, 0x00, 0x00 })));
    // The state word is the same after a second status, so repeated reports do not build it up
    // further.
    EXPECT_EQ(parts.deviceSetState(), (1u << 8) | (1u << 9));

    const auto before = distanceMeasureBlock->snapshot();
    const Bytes whole = bulk::join({ { 0x1D, 0x00, 0x00 }, blocks });
    // The whole message has 12 bytes, 3 of header and 9 of blocks. The lengths 3 to 11 cut it at
    // every place behind the header, including the middle of a two-byte number.
    for (size_t length = 3; length < whole.size(); ++length) {
        const Bytes shortened(whole.begin(), whole.begin() + long(length));
        EXPECT_FALSE(parts.takeDistanceDeviceStatus(exact(shortened))) << length;
    }
    EXPECT_FALSE(parts.takeDistanceDeviceStatus(exact({})));
    EXPECT_EQ(distanceMeasureBlock->snapshot(), before);
}

// A radio source fills the flags and the device set's state word; a lost one clears the device
// count, the markers and that word.
TEST_F(RadioDevices, SourceStatusOfTheRadioAndALostDevice)
{
    ASSERT_TRUE(parts.takeSourceStatus(exact({ 0x03, 0x84, 9 })));
    EXPECT_EQ(distanceMeasure->FocusBugLimitActive, 1);
    EXPECT_EQ(distanceMeasure->FocusBugLimitActiveSet, 1);
    EXPECT_EQ(distanceMeasure->FocusBugDualMode, 1);
    EXPECT_EQ(distanceMeasure->FocusBugSyncMode, 0);
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::Radio);
    EXPECT_EQ(parts.deviceSetState(), 0x8DFFu);

    // Empties and ends the round, so that what is pending further down was armed by the loss of
    // the device and not by the radio status above.
    drainDeviceSet();
    parts.clearSentDistanceItems();
    // A count other than zero has to be there first, or the zero after the loss would prove
    // nothing.
    distanceMeasure->FocusBugDeviceCount = 2;
    ASSERT_TRUE(parts.takeSourceStatus(exact({ 0x02, 0xFF })));
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::None);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 0);
    // An unused marker value is -1, because 0 can be a real position.
    EXPECT_EQ(distanceMeasure->FocusBugMarkerValue3, -1.0f);
    EXPECT_EQ(parts.deviceSetState(), 0u);
    EXPECT_EQ(parts.deviceSetPending(), 0x2u);

    // How many bytes are needed depends on the source: 3 for the radio, while the two bytes with
    // source 0x02 were accepted above.
    EXPECT_FALSE(parts.takeSourceStatus(exact({ 0x03, 0x84 })));
    EXPECT_FALSE(parts.takeSourceStatus(exact({})));
}

// The first byte is a mask with one bit per marker, and a two-byte distance follows for each bit
// set, lowest first. Mask 0x05 therefore gives its two distances to markers 0 and 2.
TEST_F(RadioDevices, MarkersAndTheirFocusPositions)
{
    ASSERT_TRUE(parts.takeMarkers(exact(bulk::join({ { 0x05 }, bulk::be(distanceCode(2000), 2),
                                                      bulk::be(distanceCode(3000), 2) })),
                                  8, 0));
    EXPECT_FLOAT_EQ(parts.marker(0), 2.0f);
    // Marker 1 has no bit in the mask and keeps its value; the distances are not handed out one
    // after another from marker 0.
    EXPECT_FLOAT_EQ(parts.marker(1), 0.0f);
    EXPECT_FLOAT_EQ(parts.marker(2), 3.0f);
    ASSERT_TRUE(parts.takeMarkers(exact(bulk::join({ { 0x02 }, bulk::be(distanceCode(5000), 2) })), 2, 8));
    // The other two arguments have changed, but bit 1 of the mask still leads to marker 1.
    EXPECT_FLOAT_EQ(parts.marker(1), 5.0f);
    EXPECT_FALSE(parts.takeMarkers(exact({ 0x03, 0x40, 0x00, 0x40 }), 8, 0));
    EXPECT_FALSE(parts.takeMarkers(exact({}), 8, 0));
    // Mask 0x03 needs 5 bytes and got 4. The first distance was complete and would have made
    // marker 0 zero, so the old 2.0 shows that the length is checked before the first marker is
    // stored.
    EXPECT_FLOAT_EQ(parts.marker(0), 2.0f);

    parts.refreshMarkerValues();
    // Marker 3 was not received and reads -1. Marker 0 was, but without a focus table its distance
    // cannot be turned into a position, so it gives 0.
    EXPECT_EQ(distanceMeasure->FocusBugMarkerValue3, -1.0f);
    EXPECT_EQ(distanceMeasure->FocusBugMarkerValue0, 0.0f) << "no focus table";
}

// Each bit set in the first byte brings one more byte: 0x83 has three, so the message needs 4. The
// last byte holds both target types, bottom and top.
TEST_F(RadioDevices, DeviceTypesAndTargets)
{
    ASSERT_TRUE(parts.takeDeviceTypes(exact({ 0x83, 0x02, 0x01, 0x71 })));
    EXPECT_EQ(distanceMeasure->ZvjType1, gen::ZvjTypes::Bug2);
    EXPECT_EQ(distanceMeasure->ZvjType2Set, gen::ZvjTypes::Bug1);
    EXPECT_EQ(distanceMeasure->ZvjTypeBottom, gen::ZvjTargetType::Bug1);
    EXPECT_EQ(distanceMeasure->ZvjTypeTop, gen::ZvjTargetType::Knob);
    // Received types start a lock counter at 6, and each countDownTypeLock takes one off.
    EXPECT_EQ(parts.typeLock(), 6);
    parts.countDownTypeLock();
    EXPECT_EQ(parts.typeLock(), 5);
    EXPECT_FALSE(parts.takeDeviceTypes(exact({ 0x83, 0x02, 0x01 })));
    EXPECT_FALSE(parts.takeDeviceTypes(exact({})));
}

// A peer or a camera with a bad contact sends the same wrong message again and again, good ones
// among them: each kind of refusal is one line when it begins, one a minute with the count,
// and one when good messages have come alone for a while. The first line keeps its details.
TEST_F(RadioDevices, EveryKindOfRefusalRepeatedForAMinuteIsOneLineThenOneAMinuteThenItsEnd)
{
    struct Case {
        const char* name;
        std::function<void(SharedRadioParts&)> bad;
        std::function<void(SharedRadioParts&)> good;
        const char* firstLine;
        // The text that marks the lines to count. It has to occur in the first, the repeated and
        // the closing line, but not in what a good message logs: a named lens type logs a line of
        // its own, so there the key is "unknown".
        const char* key;
    };
    const Case cases[] = {
        { "motor status too short", [](SharedRadioParts& p) { p.takeMotorStatus(exact({ 0x03 }), 0); },
          [](SharedRadioParts& p) { p.takeMotorStatus(exact({ 0x03, 0, 0, 0 }), 0); },
          "Motor status of 1 bytes refused", "Motor status" },
        { "motor status short of its blocks",
          [](SharedRadioParts& p) { p.takeMotorStatus(exact({ 0x0C, 0x01, 0, 0 }), 0); },
          [](SharedRadioParts& p) { p.takeMotorStatus(exact({ 0x03, 0, 0, 0 }), 0); },
          "Motor status of part 12: 4 bytes, its blocks need", "Motor status" },
        { "device distance", [](SharedRadioParts& p) { p.takeDeviceDistance(exact({ 0x00 })); },
          [](SharedRadioParts& p) { p.takeDeviceDistance(exact({ 0x07, 0x40, 0x10 })); },
          "Device distance of 1 bytes refused", "Device distance" },
        { "distance device status", [](SharedRadioParts& p) { p.takeDistanceDeviceStatus(exact({ 0x00 })); },
          [](SharedRadioParts& p) { p.takeDistanceDeviceStatus(exact({ 0x00, 0x00, 0x00 })); },
          "Distance device status: 1 bytes, 3 needed", "Distance device status" },
        { "distance source status", [](SharedRadioParts& p) { p.takeSourceStatus(exact({ 0x03 })); },
          [](SharedRadioParts& p) { p.takeSourceStatus(exact({ 0x00 })); },
          "Distance source status: 1 bytes, 3 needed", "Distance source status" },
        { "markers", [](SharedRadioParts& p) { p.takeMarkers(exact({ 0x01 }), 8, 0); },
          [](SharedRadioParts& p) { p.takeMarkers(exact({ 0x00 }), 8, 0); }, "Markers: 1 bytes for 1 markers",
          "Markers" },
        { "device types", [](SharedRadioParts& p) { p.takeDeviceTypes(exact({ 0x01 })); },
          [](SharedRadioParts& p) { p.takeDeviceTypes(exact({ 0x00 })); }, "Device types: 1 bytes, 2 needed",
          "Device types" },
        { "a device type nobody names", [](SharedRadioParts& p) { p.takeDeviceTypes(exact({ 0x01, 0x0F })); },
          [](SharedRadioParts& p) { p.takeDeviceTypes(exact({ 0x01, 0x01 })); },
          "Distance device type 15 unknown: passed over", "Distance device type" },
        { "a lens type nobody names", [](SharedRadioParts& p) { p.setLensType(gen::LensType(255)); },
          [](SharedRadioParts& p) { p.setLensType(gen::LensType::MVRLens); }, "Lens type 255 unknown",
          "unknown" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh parts for each case, so no count or time of a failure carries over from the case
        // before.
        Started started(*this);
        SharedRadioParts& fresh = started.parts;
        auto& now = started.now;
        // 61 s of a wrong message every 16 ms, a good one after each.
        for (int i = 0; i < 61000 / 16; ++i) {
            c.bad(fresh);
            now += std::chrono::milliseconds(8);
            c.good(fresh);
            now += std::chrono::milliseconds(8);
        }
        std::string log = newLog();
        const auto count = [&c](const std::string& text) { return testsupport::countOf(text, c.key); };
        // One line when the refusal begins and one after a minute. The good message 8 ms after
        // each bad one must not end the failure, or the log would fill with beginnings.
        EXPECT_EQ(count(log), 2) << log;
        EXPECT_THAT(log, testing::HasSubstr(c.firstLine));
        EXPECT_THAT(log, testing::HasSubstr("times more in the last minute)"));
        // Good ones alone, for the quiet time: the end, once.
        for (int i = 0; i < 2; ++i) {
            now += RepeatedFailure::quiet;
            c.good(fresh);
        }
        log = newLog();
        EXPECT_EQ(count(log), 1) << log;
        EXPECT_THAT(log, testing::HasSubstr("times more, then it ended)"));
    }
}

// A lens type outside the named ones is stored as Invalid and logged as a repeated failure. A
// stealth mode report has to come twice in a row before it counts.
TEST_F(RadioDevices, LensTypeAndStealthMode)
{
    parts.setLensType(gen::LensType::MVRLens);
    EXPECT_EQ(camera->CamLensType, gen::LensType::MVRLens);
    EXPECT_NE(newLog().find("Lens type set to: MVRLens"), std::string::npos);

    // Types the enumeration does not name are no lens type. The first is logged as it comes, also
    // as the first one after a start; a run of them (repeated, or one unknown after another, as
    // a camera with a bad contact sends them) is one failure, logged again after a named type
    // has held for a minute; back sooner, it is counted on (0 stands for a quiet spell, 1000 for
    // a minute).
    struct Case {
        const char* name;
        std::vector<unsigned> received;
        std::vector<unsigned> logged;
    };
    // These two stand in the same list as the lens types, so a case cannot send type 0 or type
    // 1000.
    constexpr unsigned pause = 0, minute = 1000;
    const Case cases[] = {
        { "the first after a start", { 255 }, { 255 } },
        { "repeated", { 255, 255, 255 }, { 255 } },
        { "one after another", { 200, 255 }, { 200 } },
        { "again right after a named one", { 255, 3, 255 }, { 255 } },
        { "again after a named one held a while", { 255, pause, 3, 255 }, { 255 } },
        { "again after a named one held a minute", { 255, pause, 3, minute, 255 }, { 255, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started started(*this);
        SharedRadioParts& fresh = started.parts;
        auto& now = started.now;
        unsigned last = 0;
        for (unsigned type : c.received) {
            if (type == pause || type == minute) {
                // Both arms are turned into the clock's duration, so the conditional has one type
                // whatever units the two constants use.
                now += type == pause ? std::chrono::steady_clock::duration(RepeatedFailure::quiet)
                                     : std::chrono::steady_clock::duration(RepeatedFailure::interval);
                // A pause moves the clock and tells the parts nothing. The time that has passed
                // counts when the next type arrives.
                continue;
            }
            fresh.setLensType(gen::LensType(type));
            last = type;
        }
        const std::string log = newLog();
        std::vector<unsigned> logged;
        for (size_t at = log.find("Lens type "); at != std::string::npos; at = log.find("Lens type ", at + 1)) {
            unsigned type = 0;
            // The line for a named type reads "Lens type set to" and has no number at this place,
            // so sscanf converts nothing and it is left out.
            if (std::sscanf(log.c_str() + at, "Lens type %u unknown", &type) == 1)
                logged.push_back(type);
        }
        EXPECT_EQ(logged, c.logged) << log;
        // 8 is the highest type that has a name. The stored type follows the last one received,
        // also when its log line was held back.
        EXPECT_EQ(camera->CamLensType, last > 8 ? gen::LensType::Invalid : gen::LensType(last));
    }
    {
        Started started(*this);
        SharedRadioParts& fresh = started.parts;
        auto& now = started.now;
        // Three different unknown types are one failure under the number of the first, so the
        // closing line names 255 and counts 200 and 201 as two more.
        for (unsigned type : { 255, 200, 201 })
            fresh.setLensType(gen::LensType(type));
        now += RepeatedFailure::quiet;
        fresh.setLensType(gen::LensType(3));
        EXPECT_NE(newLog().find("Lens type 255 unknown (2 times more, then it ended)"), std::string::npos);
    }

    // The first report of a change is held back and returns false; the second one in a row stores
    // it and returns true.
    EXPECT_FALSE(parts.takeStealthMode(true));
    EXPECT_EQ(dynamic->ExternalDevicesStealthMode, 0) << "reported once";
    EXPECT_TRUE(parts.takeStealthMode(true));
    EXPECT_EQ(dynamic->ExternalDevicesStealthMode, 1);
    EXPECT_FALSE(parts.takeStealthMode(false));
    // True is the value already stored. It breaks the run of false reports, so the false after it
    // is a first one again and the mode stays on.
    EXPECT_FALSE(parts.takeStealthMode(true));
    EXPECT_FALSE(parts.takeStealthMode(false));
    EXPECT_EQ(dynamic->ExternalDevicesStealthMode, 1) << "a change not repeated in a row";
}

// Decoding, comparing, encoding and the answer to a mismatch, in that order. Unit 1 counts
// millimetres, unit 2 tenths of an inch, and another unit gives zero.
TEST_F(RadioDevices, PremarkedAnswers)
{
    const SharedRadioParts::Premarked metric = SharedRadioParts::decodePremarked(1500, 1);
    EXPECT_FLOAT_EQ(metric.metres, 1.5f);
    EXPECT_EQ(metric.feet, 4);
    // 1.5 m is 59.055 inches: 4 feet take 48 and 11.055 remain. The fraction is kept here, unlike
    // in the device distance.
    EXPECT_NEAR(metric.inches, 11.055f, 0.01f);
    const SharedRadioParts::Premarked imperial = SharedRadioParts::decodePremarked(100, 2);
    EXPECT_FLOAT_EQ(imperial.metres, 0.254f);
    EXPECT_EQ(imperial.feet, 0);
    EXPECT_FLOAT_EQ(imperial.inches, 10.0f);
    EXPECT_EQ(SharedRadioParts::decodePremarked(1500, 3).metres, 0.0f);

    // A difference of 0.4 mm still matches and one of 1 mm does not, so a value that was rounded
    // to millimetres for sending is recognised when it comes back.
    dynamic->PreMarkedRingMeter = 1.5004f;
    EXPECT_TRUE(parts.matchesPremarked(metric.feet, 1, metric.metres, metric.inches));
    dynamic->PreMarkedRingMeter = 1.501f;
    EXPECT_FALSE(parts.matchesPremarked(metric.feet, 1, metric.metres, metric.inches));

    // The answer matches what was sent: valid.
    dynamic->PreMarkedRingMeter = 1.5f;
    EXPECT_EQ(parts.encodePremarked(), 1500);
    EXPECT_EQ(parts.premarkedUnit(), 1);
    parts.takePremarked(1, 1500);
    EXPECT_EQ(dynamic->PreMarkedValueValid, 1);

    // Another value while the focus motor is ours over the modem: sent again.
    persistent->KnobAssignment = gen::Axis::Focus;
    motors->FocusMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    motors->FocusMotor.State = gen::MotorStatus::Present;
    parts.takePremarked(1, 1200);
    EXPECT_EQ(dynamic->PreMarkedValueValid, 0);
    uint8_t code = 0;
    Bytes payload;
    ASSERT_TRUE(parts.makePartItem(code, payload, focusPart));
    EXPECT_EQ(code, 13);
    // The unit comes first and then the unit's own 1500 as 0x05DC, high byte first. The 1200 from
    // the answer is not taken over.
    EXPECT_EQ(payload, (Bytes { 0x01, 0x05, 0xDC }));

    // In feet: tenths of an inch.
    camera->CamUnit = gen::LenUnit::Feet;
    dynamic->PreMarkedRingFeet = 4;
    dynamic->PreMarkedRingInch = 11.0f;
    // 4 feet 11 inches are 59 inches, so 590 tenths. The camera's unit decides which ring value is
    // read.
    EXPECT_EQ(parts.encodePremarked(), 590);
    EXPECT_EQ(parts.premarkedUnit(), 2);
}

// makePartItem picks the lowest pending item of a part and leaves it pending; clearSentPartItems
// then drops what was sent and lets the next one through. Asking twice in a round gives the same
// item, so a lost message can be built again.
TEST_F(RadioDevices, PartItemsOnePerRoundLowestFirst)
{
    parts.setWantedSide(int(gen::Axis::Zoom), 1);
    parts.setItemByte(8, 2); // the set's, not the part's
    parts.applySliderMode(gen::Axis::Off);
    parts.setPartValue(int(gen::Axis::Zoom), 0x1234);
    uint8_t code = 0;
    Bytes payload;
    // Item 1 and then item 4 are pending for zoom: item 1 goes out until the round is cleared.
    for (int round = 0; round < 2; ++round) {
        // Emptied before the call, so that the comparison sees the bytes of this call and no rest
        // of the one before.
        payload.clear();
        ASSERT_TRUE(parts.makePartItem(code, payload, zoomPart));
        EXPECT_EQ(code, 1);
        EXPECT_EQ(payload, (Bytes { 0x01 }));
    }
    parts.clearSentPartItems();
    payload.clear();
    ASSERT_TRUE(parts.makePartItem(code, payload, zoomPart));
    EXPECT_EQ(code, 4);
    // Just the low byte of 0x1234 goes out.
    EXPECT_EQ(payload, (Bytes { 0x34 }));
    parts.clearSentPartItems();
    EXPECT_FALSE(parts.makePartItem(code, payload, zoomPart));

    // The slider's part was told to stop driving the ZVJ.
    ASSERT_TRUE(parts.makePartItem(code, payload, 3));
    // Switching the slider off concerns part 3, so its item waits there and did not show up among
    // those of zoom.
    EXPECT_EQ(code, 9);

    // The mode item: 4 as a slave, else the mode word.
    dynamic->RadioState = gen::RadioStates::Operating;
    persistent->KnobAssignment = gen::Axis::AUX;
    motors->AUXMotor.State = gen::MotorStatus::Unknown;
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(auxPart, 0, 0x18, 0x2F, {})), 0));
    payload.clear();
    ASSERT_TRUE(parts.makePartItem(code, payload, auxPart));
    EXPECT_EQ(code, 8);
    EXPECT_EQ(payload, (Bytes { 3 }));
    dynamic->CanConnectState = gen::CanConnectState::QmtSlave;
    // Nothing was cleared or armed since the 3 went out. The same pending item now carries 4, so
    // its content is made when it is sent and not when it is armed.
    payload.clear();
    ASSERT_TRUE(parts.makePartItem(code, payload, auxPart));
    EXPECT_EQ(payload, (Bytes { 4 }));
    // Part numbers beyond the range at either end give no item instead of reading outside the
    // records.
    EXPECT_FALSE(parts.makePartItem(code, payload, 25));
    EXPECT_FALSE(parts.makePartItem(code, payload, -1));
}

// Here the round itself remembers what went out: items come in ascending number whatever order
// they were armed in, and a second pass before the clear is empty. Part items behave differently
// and repeat until cleared.
TEST_F(RadioDevices, DeviceSetItemsEachOncePerRound)
{
    parts.setFieldOfView(1);
    parts.setItemDistance(9, 2.5f);
    parts.setItemDistance(1, -1.0f);
    parts.setPlaneOffset(0.25f);
    parts.setItemByte(3, 0x33);
    parts.setItemByte(8, 7); // out of range: ignored
    const auto items = drainDeviceSet();
    // -1 m is sent as 0xFFFF, the code for off; 2.5 m is 0x49C4; the plane offset 0.25 is 25
    // hundredths, 0x0019. Item 8 is missing because 7 was out of its range.
    const std::vector<std::pair<int, Bytes>> expected = {
        { 1, { 0xFF, 0xFF } }, { 3, { 0x33 } }, { 4, { 0x00, 0x19 } }, { 9, { 0x49, 0xC4 } }, { 19, { 0x01 } },
    };
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(drainDeviceSet().empty()) << "sent this round";
    parts.clearSentDistanceItems();
    EXPECT_EQ(parts.deviceSetPending(), 0u);

    // The same plane offset again arms nothing.
    parts.setPlaneOffset(parts.planeOffset());
    EXPECT_TRUE(drainDeviceSet().empty());
}

// Pure conversions at their limits, where a wrong sign or rounding shows first.
TEST_F(RadioDevices, SmallConversions)
{
    struct Demand {
        bool stretch;
        float x;
        int16_t code;
    };
    // The demand is an unsigned 16-bit number in a signed type: one half is 0x8000 and reads as
    // -32768, full travel is 0xFFFF and reads as -1.
    for (const Demand& d : { Demand { false, 0.5f, -32768 }, { false, 0.0f, 0 }, { false, 1.0f, -1 } })
        EXPECT_EQ(SharedRadioParts::focusDemandCode(access, d.stretch, d.x), d.code) << d.x;
    dynamic->PreMarkedRingMeter = 1.0f;
    // The stretched demand works with the pre-marked ring and the focus table, so both are set
    // before it is asked for. The ends still map to 0 and 0xFFFF.
    lens->LensTableFocusMeter.TableActive = 1;
    EXPECT_EQ(SharedRadioParts::focusDemandCode(access, true, 0.001f), 0);
    EXPECT_EQ(SharedRadioParts::focusDemandCode(access, true, 1.0f), -1);

    // Bits 8 and 9 take two extra bytes each, so both together give 4.
    EXPECT_EQ(SharedRadioParts::extraByteCount(0x300), 4);
    EXPECT_EQ(SharedRadioParts::extraByteCount(0x100), 2);
    EXPECT_EQ(SharedRadioParts::targetTypeOf(3), 4);
    EXPECT_EQ(SharedRadioParts::targetTypeOf(0), 1);
    EXPECT_EQ(SharedRadioParts::splitInches(30.0f).feet, 2);
    EXPECT_FLOAT_EQ(SharedRadioParts::splitInches(30.0f).inches, 6.0f);
    EXPECT_EQ(SharedRadioParts::splitInches(11.5f).feet, 0);

    // Axis 0 means that the part has none, as for 5 and 9. The numbers differ between the two
    // schemes: part 0 is axis 3, so a part must not be used as an axis.
    for (auto [part, axis] : { std::pair { 0, 3 }, { 1, 1 }, { 3, 5 }, { 5, 0 }, { 6, 6 }, { 9, 0 } })
        EXPECT_EQ(SharedRadioParts::axisOfPart(part), axis) << part;
    EXPECT_EQ(SharedRadioParts::partOfAxis(4), 4);
    // Part 0 is a real part, so an axis without a part has to give -1.
    EXPECT_EQ(SharedRadioParts::partOfAxis(0), -1);
    EXPECT_EQ(SharedRadioParts::partOfAxis(7), -1);
}

// The announcement of the device set goes out once until reset forgets it; the next status after
// that brings it again. Limits packed into one word are checked at the end.
TEST_F(RadioDevices, ResetAnnouncesTheDeviceSetAgainAndPackedLimits)
{
    ASSERT_TRUE(parts.takeDistanceDeviceStatus(exact({ 0x04, 0x00, 0x00, 0x00, 0x64 })));
    EXPECT_EQ(parts.deviceSetState(), (1u << 8) | (1u << 9));
    // Flag 0x04 brings the plane offset alone: 0x0064 is 100 hundredths, 1.0 m. A value other than
    // the starting one is needed to see the reset.
    EXPECT_FLOAT_EQ(parts.planeOffset(), 1.0f);
    drainDeviceSet();
    parts.clearSentDistanceItems();
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(filterPart, 0, 0, 0x20, {})), 0));
    ASSERT_NE(parts.partState(filterPart), 0u);

    parts.reset();
    EXPECT_EQ(parts.partState(filterPart), 0u);
    EXPECT_EQ(parts.deviceSetState(), 0u);
    // The plane offset starts from -1 and not from 0, so code that reads it after a reset must
    // expect that.
    EXPECT_EQ(parts.planeOffset(), -1.0f);
    ASSERT_TRUE(parts.takeDistanceDeviceStatus(exact({ 0x00, 0x00, 0x00 })));
    EXPECT_EQ(parts.deviceSetState(), (1u << 8) | (1u << 9));
    // State 0x0300 is sent low byte first. Nothing else comes with it, so the reset left no older
    // item armed.
    EXPECT_EQ(drainDeviceSet(), (accesstest::Items { { 0, { 0x00, 0x03 } } }));

    // The upper bound is in the high half: 0x0BB8 is 3000 and 0x03E8 is 1000. The soft limits are
    // packed in the same way.
    parts.setLimits(int(gen::Axis::Zoom), 0x0BB803E8);
    EXPECT_EQ(motors->ZoomMotor.BndLower, 1000);
    EXPECT_EQ(motors->ZoomMotor.BndUpper, 3000);
    parts.setSoftLimits(int(gen::Axis::Zoom), 0x0AF004B0);
    EXPECT_EQ(motors->ZoomMotor.SoftBndLower, 1200);
    EXPECT_EQ(motors->ZoomMotor.SoftBndUpper, 2800);
}

// A calibration runs from start over speed to two closing steps, and each of them arms item 11 for
// the calibrated part. The first payload byte tells the stage, 0, 1 or 2, and the second its
// value.
TEST_F(RadioDevices, ManualCalibrationGoesOutAsItemEleven)
{
    persistent->KnobAssignment = gen::Axis::Iris;
    parts.startManualCalibration(int(gen::Axis::Iris));
    EXPECT_EQ(parts.manualCalibration().slot(), 2);
    // Takes the pending item and ends the round in one go, so that each use below sees the item of
    // the latest step.
    const auto item = [this] {
        uint8_t code = 0;
        Bytes payload;
        EXPECT_TRUE(parts.makePartItem(code, payload, 2));
        EXPECT_EQ(code, 11);
        parts.clearSentPartItems();
        return payload;
    };
    EXPECT_EQ(item(), (Bytes { 0, 0 }));

    // The speed follows the input only in calibration mode, and only for the calibrated axis.
    parts.setManualCalibrationValue(int(gen::Axis::Iris), 0.5f);
    EXPECT_EQ(parts.partPending(2), 0u);
    // A status of part 3 with nibble 9 switches calibration mode on. The same input that armed
    // nothing before now gets through.
    ASSERT_TRUE(parts.takeMotorStatus(exact(motorStatus(3, 0, 0, 0x09, {})), 0));
    ASSERT_TRUE(parts.calibrationMode());
    parts.setManualCalibrationValue(int(gen::Axis::Zoom), 0.5f);
    EXPECT_EQ(parts.partPending(2), 0u);
    parts.setManualCalibrationValue(int(gen::Axis::Iris), 0.5f);
    // The speed has the opposite sign of the input: 0.5 becomes -4, sent as a signed byte.
    EXPECT_EQ(item(), (Bytes { 1, uint8_t(-4) }));

    parts.stepManualCalibration(int(gen::Axis::Iris));
    EXPECT_EQ(item(), (Bytes { 2, 0 }));
    parts.stepManualCalibration(int(gen::Axis::Iris));
    // The first closing step sends 2, 0 and the second 2, 1. The finished flag and the end of the
    // active state come with the second.
    EXPECT_EQ(item(), (Bytes { 2, 1 }));
    EXPECT_EQ(motors->ManualCalibrationFinished, 1);
    EXPECT_FALSE(parts.manualCalibration().isActive());
}

// The forwarded input drives the calibration that runs, whatever the calibration-mode flag
// says; with none running it arms nothing.
TEST_F(RadioDevices, AForwardedInputDrivesTheRunningCalibrationsOwnAxis)
{
    parts.forwardManualCalibration(0.5f);
    EXPECT_EQ(parts.partPending(2), 0u);
    EXPECT_EQ(parts.partPending(1), 0u);

    persistent->KnobAssignment = gen::Axis::Iris;
    parts.startManualCalibration(int(gen::Axis::Iris));
    uint8_t code = 0;
    Bytes payload;
    // The start has armed an item of its own. It is taken and cleared here, so the next one can
    // come from the forwarded input alone.
    ASSERT_TRUE(parts.makePartItem(code, payload, 2));
    parts.clearSentPartItems();
    // Calibration mode is off, which would stop setManualCalibrationValue; the forwarded input has
    // to work without it.
    ASSERT_FALSE(parts.calibrationMode());

    parts.forwardManualCalibration(-0.2f);
    payload.clear();
    ASSERT_TRUE(parts.makePartItem(code, payload, 2));
    EXPECT_EQ(code, 11);
    // Input -0.2 gives speed 2, again with the sign turned round.
    EXPECT_EQ(payload, (Bytes { 1, 2 }));
    EXPECT_EQ(parts.partPending(1), 0u) << "the focus part is not the calibrated one";
}

// The records by axis through the parts: what the part's access stores is what the blocks hold.
TEST_F(RadioDevices, ThePerAxisCallsReachTheMotorRecords)
{
    const int zoom = int(gen::Axis::Zoom);
    parts.setState(zoom, gen::MotorStatus::Present);
    parts.setConnectionState(zoom, gen::MotorConnection::ConnectedToModem);
    parts.setCalActive(zoom, true);
    parts.setCalRequest(zoom, true);
    parts.setSoftBndActive(zoom, true);
    parts.setOffsetActive(zoom, true);
    parts.setManualCalib(zoom, true);
    parts.setSide(zoom, gen::MotorSide::Left);
    const gen::Motor& record = motors->ZoomMotor;
    EXPECT_EQ(record.State, gen::MotorStatus::Present);
    EXPECT_EQ(record.ConnectState, gen::MotorConnection::ConnectedToModem);
    EXPECT_EQ(record.CalActive, 1);
    EXPECT_EQ(record.CalRequest, 1);
    EXPECT_EQ(record.SoftBndActive, 1);
    EXPECT_EQ(record.OffsetActive, 1);
    EXPECT_EQ(record.ManualCalibrationPossible, 1);
    EXPECT_EQ(record.Side, gen::MotorSide::Left);
    EXPECT_EQ(parts.getState(zoom), gen::MotorStatus::Present);
    EXPECT_TRUE(parts.isState(zoom, gen::MotorStatus::Present));
    EXPECT_FALSE(parts.isState(zoom, gen::MotorStatus::Absent));
    EXPECT_EQ(parts.getConnectionState(zoom), gen::MotorConnection::ConnectedToModem);
    EXPECT_TRUE(parts.isConnectedToModem(zoom));
    // Iris was not written, so this would fail if the setter had reached more than one record.
    EXPECT_FALSE(parts.isConnectedToModem(int(gen::Axis::Iris)));

    // Knob and force pad hold different axes and the slider is off. An axis counts as assigned if
    // one of the controls has it, while isForcePadAxis looks at the force pad alone.
    persistent->KnobAssignment = gen::Axis::Focus;
    persistent->ForcePadAssignment = gen::Axis::Zoom;
    persistent->SliderAssignment = gen::Axis::Off;
    EXPECT_TRUE(parts.isAxisAssigned(int(gen::Axis::Focus)));
    EXPECT_TRUE(parts.isAxisAssigned(zoom));
    EXPECT_FALSE(parts.isAxisAssigned(int(gen::Axis::Iris)));
    EXPECT_TRUE(parts.isForcePadAxis(zoom));
    EXPECT_FALSE(parts.isForcePadAxis(int(gen::Axis::Focus)));
}
