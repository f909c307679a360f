// Motor positions and scale limits from a camera-side motor controller, through real lens
// tables, into the motor records and the normalised positions.

#include "AccessWorld.h"

#include "Host.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using accesstest::AccessWorld;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

// A straight scale: encoder lower..upper over engraved first..last.
gen::LensTable straightTable(int lower, int upper, float first, float last)
{
    // Zeroed first, so that everything not set here is inactive or empty.
    gen::LensTable table {};
    table.TableActive = 1;
    table.LensTableLowerBound = lower;
    table.LensTableUpperBound = upper;
    table.LensTableMinInterpolPos = lower;
    table.LensTableMaxInterpolPos = upper;
    table.LensTableValueListSize = 2;
    // Two points make the scale linear. The focus table built below runs from 1000 to 3000 over 0
    // to 0.002, so encoder 1500 stands for 0.0005.
    const std::pair<int, float> points[] = { { lower, first }, { upper, last } };
    for (size_t i = 0; i < 2; ++i) {
        gen::ScaleValues& entry = table.LensTableValueList[i];
        entry.TableEntryFlags = 4; // takes part in the interpolation
        entry.EncoderValue = points[i].first;
        entry.EngravedValue = points[i].second;
        entry.InterpolEngravedVal = points[i].second;
    }
    return table;
}

class CameraPositions : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        // Focus from infinity (0) to 0.5 m (0.002 per millimetre), iris T1.0 to T22 as values.
        lens->LensTableFocusMeter = straightTable(1000, 3000, 0.0f, 0.002f);
        // The iris rises by 1000 per stop from T1.0 at 1000, so the ten stops up to T22 end at
        // 10000.
        lens->LensTableIris = straightTable(0, 10000, 1000.0f, 10000.0f);
        lens->LensTableZoom = straightTable(0, 8000, 24000.0f, 70000.0f);
        // The focus table filled here is the one in metres, so the display is set to match.
        persistent->DisplayUnit = gen::DisplayUnit::Meter;
    }
};

// Packs the message as the camera sends it: three words for focus, iris and zoom, high byte first.
// Bit 15 of a word is its valid bit.
std::vector<uint8_t> words(uint16_t focus, uint16_t iris, uint16_t zoom)
{
    return { uint8_t(focus >> 8), uint8_t(focus), uint8_t(iris >> 8), uint8_t(iris), uint8_t(zoom >> 8), uint8_t(zoom) };
}

} // namespace

TEST_F(CameraPositions, WordsIntoTheRecordsOfFocusIrisAndZoom)
{
    // Three words, three results: (2000 - 1000) / 2000 is 0.5 for focus, 5000 / 10000 is 0.5 for
    // iris, and 2000 / 8000 is 0.25 for zoom. The first argument chooses fourteen bits, which
    // strips bit 14 from focus and zoom.
    access.setLensPositionsFromCamera(true, words(0xC000 | 2000, 0x8000 | 5000, 0x4000 | 2000), 2);
    EXPECT_EQ(motors->FocusMotor.ActPosValid, 1);
    EXPECT_EQ(motors->FocusMotor.ActPosition, 2000);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.5f);
    EXPECT_EQ(motors->IrisMotor.ActPosValid, 1);
    EXPECT_EQ(motors->IrisMotor.ActPosition, 5000);
    EXPECT_FLOAT_EQ(dynamic->IrisActPosNorm, 0.5f);
    // Bit 14 is not part of a fourteen-bit position, and no valid bit is set.
    EXPECT_EQ(motors->ZoomMotor.ActPosValid, 0);
    EXPECT_EQ(motors->ZoomMotor.ActPosition, 2000);
    EXPECT_FLOAT_EQ(dynamic->ZoomActPosNorm, 0.25f);
    // The normalised positions, 22 to 24, are posted before the motor records, 197, 199 and 201.
    EXPECT_EQ(publishedIds(), (Ids { 22, 23, 24, 197, 199, 201 }));

    // Fifteen bits keep bit 14.
    access.setLensPositionsFromCamera(false, words(0x8000 | 0x4000 | 1000, 0, 0), 2);
    // This is 17384, far above the table's upper bound of 3000: the record takes the position as
    // sent and is not held to the scale.
    EXPECT_EQ(motors->FocusMotor.ActPosition, 0x4000 | 1000);

    // Exactly the example: 0xC1 0x23 with fourteen bits.
    access.setLensPositionsFromCamera(true, std::vector<uint8_t> { 0xC1, 0x23, 0, 0, 0, 0 }, 2);
    EXPECT_EQ(motors->FocusMotor.ActPosValid, 1);
    EXPECT_EQ(motors->FocusMotor.ActPosition, 0x0123);
}

TEST_F(CameraPositions, PositionsOfTheWrongPathOrWithoutATableAreNotTaken)
{
    struct Case {
        const char* what;
        gen::MotorConnection focusConnection;
        int source;
        bool focusTaken;
    };
    // Source 1 is the radio and 2 the CAN bus. A motor connected over one path ignores positions
    // that arrive over the other, while a motor that is not connected has no path to contradict.
    const Case cases[] = {
        { "modem motor, CAN source", gen::MotorConnection::ConnectedToModem, 2, false },
        { "cable motor, radio source", gen::MotorConnection::ConnectedToCable, 1, false },
        { "cable motor, CAN source", gen::MotorConnection::ConnectedToCable, 2, true },
        { "motor not connected", gen::MotorConnection::NotConnected, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the record, so a position taken in an earlier case cannot pass for this one's.
        motors->FocusMotor = {};
        motors->FocusMotor.ConnectState = c.focusConnection;
        access.setLensPositionsFromCamera(true, words(0x8000 | 1500, 0, 0), c.source);
        EXPECT_EQ(motors->FocusMotor.ActPosition, c.focusTaken ? 1500 : 0);
        published();
    }
    // No iris or zoom table: those records stay as they are.
    lens->LensTableIris.TableActive = 0;
    lens->LensTableZoom.TableActive = 0;
    // Valid bits are set and neither motor is tied to another path, so the missing tables alone
    // keep 77 and 88 out.
    access.setLensPositionsFromCamera(true, words(0, 0x8000 | 77, 0x8000 | 88), 2);
    EXPECT_EQ(motors->IrisMotor.ActPosition, 0);
    EXPECT_EQ(motors->ZoomMotor.ActPosition, 0);
    // No focus table at all: the focus position reads 0.
    lens->LensTableFocusMeter.TableActive = 0;
    motors->FocusMotor = {};
    // A marker that the call must overwrite. Iris and zoom without a table are left alone, but for
    // focus the normalised position is actively set to 0.
    dynamic->FocusActPosNorm = 0.7f;
    access.setLensPositionsFromCamera(true, words(0x8000 | 2500, 0, 0), 2);
    EXPECT_EQ(dynamic->FocusActPosNorm, 0.0f);
    EXPECT_EQ(motors->FocusMotor.ActPosValid, 0) << "the valid bit needs a table";
    EXPECT_EQ(motors->FocusMotor.ActPosition, 0);
}

TEST_F(CameraPositions, FlagByteSetsTheOffsetsOfTheMotorsOnThatPath)
{
    motors->FocusMotor.ConnectState = gen::MotorConnection::ConnectedToCable;
    motors->IrisMotor.ConnectState = gen::MotorConnection::ConnectedToCable;
    motors->ZoomMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    auto bytes = words(0, 0, 0);
    // A seventh byte may follow the three words. Its low three bits carry the offsets, all set
    // here, and the zoom bit is still not taken, because that motor is on the modem and the
    // message comes over CAN.
    bytes.push_back(0x07);
    access.setLensPositionsFromCamera(true, bytes, 2);
    EXPECT_EQ(motors->FocusMotor.OffsetActive, 1);
    EXPECT_EQ(motors->IrisMotor.OffsetActive, 1);
    EXPECT_EQ(motors->ZoomMotor.OffsetActive, 0);
}

TEST_F(CameraPositions, ShortMessageIsRefused)
{
    const auto before = motorsBlock->snapshot();
    // Three words need six bytes, so even 5, which holds two complete words, is refused as a
    // whole.
    for (size_t length : { 0u, 1u, 5u }) {
        // Bytes of 0xFF would set valid bits and large positions if one were used, so the
        // comparison with the snapshot would notice it.
        std::vector<uint8_t> bytes(length, 0xFF);
        // Gives up spare capacity, so that a read past the end leaves the allocation and a memory
        // checker can report it.
        bytes.shrink_to_fit();
        access.setLensPositionsFromCamera(true, bytes, 2);
        EXPECT_EQ(motorsBlock->snapshot(), before) << length;
    }
    EXPECT_EQ(publishedIds(), Ids {});
}

TEST_F(CameraPositions, DumpWhileThePerformanceTestRuns)
{
    const std::string dumpPath = host::path("/tmp/camera");
    std::filesystem::create_directories(std::filesystem::path(dumpPath).parent_path());
    // The lines are read back as a complete list, so a file left by an earlier run has to go
    // first.
    std::filesystem::remove(dumpPath);
    // Bounds of 1000 and 3000 turn the positions 1500 and 2000 into the fractions 0.25 and 0.5.
    motors->FocusMotor.BndLower = 1000;
    motors->FocusMotor.BndUpper = 3000;
    debug->MotorPerformanceTestMode = 1;
    access.setLensPositionsFromCamera(true, words(0x8000 | 1500, 0, 0), 2);
    access.setLensPositionsFromCamera(true, words(0x8000 | 2000, 0, 0), 2);
    debug->MotorPerformanceTestMode = 0;
    // The mode is off again, so this position, which would read 0.75, must not appear in the file.
    access.setLensPositionsFromCamera(true, words(0x8000 | 2500, 0, 0), 2);

    std::ifstream dump(dumpPath);
    std::vector<float> fractions;
    long long time = 0;
    float fraction = 0;
    // A line holds a time and a fraction. The time varies from run to run and is read just to step
    // over it.
    while (dump >> time >> fraction)
        fractions.push_back(fraction);
    EXPECT_EQ(fractions, (std::vector<float> { 0.25f, 0.5f }));
    std::filesystem::remove(dumpPath);
}

TEST_F(CameraPositions, RawPositionsAndPositionsFromEngravedValues)
{
    access.setFocusRaw(true, 2500);
    EXPECT_EQ(motors->FocusMotor.ActPosition, 2500);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.75f);
    access.setZoomRaw(false, 4000);
    EXPECT_FLOAT_EQ(dynamic->ZoomActPosNorm, 0.5f);
    // The auxiliary motor is normalised over the bounds in its own record, not over a lens table.
    // 400 lies above 300, so the fraction stops at 1 while the record keeps 400.
    motors->AUXMotor.BndLower = 100;
    motors->AUXMotor.BndUpper = 300;
    access.setAuxRaw(true, 400);
    EXPECT_EQ(motors->AUXMotor.ActPosition, 400);
    EXPECT_FLOAT_EQ(dynamic->AUXActPosNorm, 1.0f);
    // The raw setters post the motor record first and the normalised position second, the reverse
    // of the camera message.
    EXPECT_EQ(publishedIds(), (Ids { 197, 22, 201, 24, 203, 25 }));

    // 2 m is 0.0005 per millimetre: a quarter of the focus scale.
    access.setFocusFromValue(2.0f);
    EXPECT_EQ(motors->FocusMotor.ActPosition, 1500);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.25f);
    EXPECT_FLOAT_EQ(dynamic->FocusTargetValue, 0.25f);
    // (3250 - 1000) / 9000 is 0.25, hence encoder 2500 of 10000. The target follows the position,
    // and the valid bit is set as if a motor had reported it.
    access.setIrisFromValue(3250.0f);
    EXPECT_EQ(motors->IrisMotor.ActPosition, 2500);
    EXPECT_EQ(motors->IrisMotor.ActPosValid, 1);
    EXPECT_FLOAT_EQ(dynamic->IrisTargetValue, 0.25f);

    // Such a lens keeps its own target.
    camera->CamLensType = gen::LensType::Cooke;
    // (47000 - 24000) / 46000 is 0.5, so the position moves as usual and just the target stays at
    // 0.
    access.setZoomFromValue(47000.0f);
    EXPECT_FLOAT_EQ(dynamic->ZoomActPosNorm, 0.5f);
    EXPECT_EQ(dynamic->ZoomTargetValue, 0.0f);

    // No table, nothing moves.
    lens->LensTableIris.TableActive = 0;
    // 1000 is the start of the engraved scale and would move the iris to 0 if the inactive table
    // were still used.
    access.setIrisFromValue(1000.0f);
    EXPECT_EQ(motors->IrisMotor.ActPosition, 2500);
}

TEST_F(CameraPositions, EngravedLimitsAndTheirScales)
{
    // Zoom limits are stored times 1000, so 1.5 becomes 1500; the focus limits further down are
    // stored as given.
    access.setZoomEngLimits(1.5f, 3.0f);
    EXPECT_EQ(motors->ZoomMotor.RealLowerLimit, 1500.0f);
    EXPECT_EQ(motors->ZoomMotor.RealUpperLimit, 3000.0f);
    EXPECT_EQ(lens->GenerateGenericScales, 1);
    EXPECT_EQ(publishedIds(), (Ids { 201, 82 }));

    // Reset by hand, because the zoom call left it at 1 and the next check is that this lens type
    // does not request generic scales.
    lens->GenerateGenericScales = 0;
    camera->CamLensType = gen::LensType::Cooke;
    access.setFocusEngLimits(0.3f, 100.0f);
    EXPECT_EQ(motors->FocusMotor.RealLowerLimit, 0.3f);
    EXPECT_EQ(lens->GenerateGenericScales, 0);
    // Repeating the same limits posts nothing, which is why a single 197 is expected for the two
    // calls.
    access.setFocusEngLimits(0.3f, 100.0f);
    EXPECT_EQ(publishedIds(), (Ids { 197 }));
}

TEST_F(CameraPositions, SmallMotorHelpers)
{
    struct Range {
        int lower, upper, value;
        float result;
    };
    // Values outside the range are held to 0 or 1, and an empty or reversed range gives 0, which
    // avoids a division by zero. The last row spans more than an int can hold, so the difference
    // must be computed in a wider type.
    const Range ranges[] = { { 0, 100, 50, 0.5f }, { 0, 100, -10, 0.0f }, { 0, 100, 150, 1.0f }, { 100, 100, 5, 0.0f },
                             { 200, 100, 150, 0.0f }, { INT32_MIN, INT32_MAX, 0, 0.5f } };
    for (const Range& r : ranges)
        EXPECT_FLOAT_EQ(Access::normalizeInRange(r.lower, r.upper, r.value), r.result) << r.lower << " " << r.upper;

    // Radio client 2 may drive unless its bit is set; a new modem motor always may.
    Access::RadioClients clients;
    // Client n has bit n - 1: the mask 0x02 stops client 2 and leaves client 1 free.
    Access::setRadioClientMask(clients, 0x02);
    dynamic->RadioClientNr = 2;
    EXPECT_FALSE(access.mayDriveMotors(clients));
    dynamic->RadioClientNr = 1;
    EXPECT_TRUE(access.mayDriveMotors(clients));
    // Numbers that belong to no blocked client are allowed, including 0 and negative ones, for
    // which n - 1 is no usable bit position.
    for (int client : { 0, -3, 9, 1000 }) {
        dynamic->RadioClientNr = client;
        EXPECT_TRUE(access.mayDriveMotors(clients)) << client;
    }
    // Back to the client refused above, so the permission can only come from the newly connected
    // modem motor.
    dynamic->RadioClientNr = 2;
    motors->AUXMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    motors->AUXMotor.State = gen::MotorStatus::NewConnected;
    EXPECT_TRUE(access.mayDriveMotors(clients));

    Access::LimitPairs pairs;
    // The slots are crossed: 0 goes to the second pair and 2 to the first. Slot 3 fits neither,
    // and its 9.0 must not turn up in either pair.
    Access::storeLimitPair(pairs, 0, 1.0f, 2.0f);
    Access::storeLimitPair(pairs, 2, 3.0f, 4.0f);
    Access::storeLimitPair(pairs, 3, 9.0f, 9.0f);
    EXPECT_EQ(pairs.second[0], 1.0f);
    EXPECT_EQ(pairs.second[1], 2.0f);
    EXPECT_EQ(pairs.first[0], 3.0f);
    EXPECT_EQ(pairs.first[1], 4.0f);

    motors->IrisStartCalibSet = 1;
    motors->AUXStartCalibSet = 1;
    dynamic->OverrideZoomForGui = gen::MotorPriorityForGui::Catch;
    published();
    access.clearStartCalibRequests();
    access.resetOverrideForGui();
    EXPECT_EQ(motors->IrisStartCalibSet, 0);
    EXPECT_EQ(motors->AUXStartCalibSet, 0);
    EXPECT_EQ(dynamic->OverrideZoomForGui, gen::MotorPriorityForGui::Normal);
    // Three values were set and three events follow; requests and overrides already at rest post
    // nothing.
    EXPECT_EQ(publishedIds(), (Ids { 216, 230, 71 }));

    access.setExternalZoomSteering(true);
    access.setExternalZoomValue(0.4f);
    EXPECT_EQ(dynamic->ExternalZoomSteering, 1);
    EXPECT_EQ(dynamic->ExternalZoomValue, 0.4f);
    // The external zoom values are stored without any event, so other programs have to read them
    // from the block.
    EXPECT_EQ(publishedIds(), Ids {});

    dynamic->PreMarkedRingMeter = 1.5f;
    dynamic->PreMarkedRingFeet = 4;
    dynamic->PreMarkedRingInch = 11.0f;
    const Access::PreMarkedRing ring = access.getPreMarkedRing();
    EXPECT_EQ(ring.metres, 1.5f);
    EXPECT_EQ(ring.feet, 4);
    EXPECT_EQ(ring.inches, 11.0f);
}
