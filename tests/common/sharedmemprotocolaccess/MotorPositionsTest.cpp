// Motor positions reported as fractions, simulated in the records while a lens is programmed,
// the normalised position over a calibrated range, and the lens table of each axis.

#include "AccessWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using accesstest::AccessWorld;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

class MotorPositions : public AccessWorld {
protected:
    // Builds a motor record with the bounds and position given and everything else zero, for calls
    // that take the record as an argument instead of reading it from the block.
    static gen::Motor record(int lower, int upper, int position)
    {
        gen::Motor motor {};
        motor.BndLower = lower;
        motor.BndUpper = upper;
        motor.ActPosition = position;
        return motor;
    }
};

} // namespace

// The bounds and the position are shifted right together before the division, and the result is
// held within 0..1. An empty or reversed range gives 0 instead of a division by zero or a negative
// range.
TEST_F(MotorPositions, NormalizedPositionNarrowsTheRangeToFourteenBits)
{
    struct Case {
        int lower;
        int upper;
        int position;
        float result;
    };
    // In the first row 0xC000 >> 2 is 12288 and 0x6000 >> 2 is 6144, so 0.5. In the third, 0xBFFF
    // >> 2 is 12287, one whole step below the top. In the last the shift is 16: the bounds become
    // -16384 and 32767, a range of 49151, with position 0 lying 16384 above the lower one.
    const Case cases[] = {
        { 0, 0xC000, 0x6000, 0.5f },        // shifted by 2: 0xC000 >> 1 still has bit 14
        { 0, 0x10000, 0x4000, 0.25f },      // bits 14 and 15 clear as it is
        { 0, 0xC000, 0xBFFF, 12287.0f / 12288.0f }, // the shift cuts the position too
        { 100, 100, 100, 0.0f },            // an empty range
        { 200, 100, 150, 0.0f },            // the wrong way round
        { 0, 1000, -50, 0.0f },
        { 0, 1000, 5000, 1.0f },
        // No shift clears the bits: the largest is taken.
        { -0x40000000, 0x7FFFFFFF, 0, 16384.0f / 49151.0f },
    };
    // All zero, so the shifts seen in these rows can only come from the motor's own record.
    const gen::LensTable table {};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(access.normalizedPosition(record(c.lower, c.upper, c.position), table), c.result)
            << c.lower << ".." << c.upper << " at " << c.position;
}

// While a lens is edited, the table's lower bound picks the shift in place of the record's bits.
// The numbers are powers of two, so a small shift loses nothing: by 2, 0x4000 of 0x8000 becomes
// 0x1000 of 0x2000, still 0.5.
TEST_F(MotorPositions, LensEditingShiftsByTheTablesBound)
{
    lensProgramming->LensEditingActive = 1;
    gen::LensTable table {};
    const gen::Motor motor = record(0, 0x8000, 0x4000);
    table.LensTableLowerBound = 52;
    EXPECT_FLOAT_EQ(access.normalizedPosition(motor, table), 0.5f);
    table.LensTableLowerBound = 26;
    EXPECT_FLOAT_EQ(access.normalizedPosition(motor, table), 0.5f);
    // No shift at all here, whatever the bound's bits.
    table.LensTableLowerBound = 0;
    EXPECT_FLOAT_EQ(access.normalizedPosition(record(0, 0x40000, 0x10000), table), 0.25f);
}

// The side decides which bound the fraction is counted from, and the zoom runs opposite to the
// focus and iris. On the right, 0.25 of 1000..2000 is 1750 for the zoom but 1250 for the focus.
// The normalised position is then worked out from the lower bound, so 1750 is stored as 0.75 and
// not as the 0.25 given.
TEST_F(MotorPositions, SimulatedWhileALensIsProgrammed)
{
    struct Case {
        const char* name;
        void (Access::*set)(float);
        // The same record is named twice: as a member to set it up, and below as a byte offset to
        // read it back, which also pins the layout. The records lie 96 bytes apart.
        gen::Motor gen::MemMotors::*motor;
        size_t record;
        uint32_t recordEvent;
        size_t norm;
        uint32_t normEvent;
        gen::MotorSide side;
        int position;
    };
    const Case cases[] = {
        { "zoom on the right", &Access::setZoomPosition, &gen::MemMotors::ZoomMotor, 192, 201, 76, 24,
          gen::MotorSide::Right, 1750 },
        { "zoom on the left", &Access::setZoomPosition, &gen::MemMotors::ZoomMotor, 192, 201, 76, 24,
          gen::MotorSide::Left, 1250 },
        { "focus on the right", &Access::setFocusPosition, &gen::MemMotors::FocusMotor, 0, 197, 68, 22,
          gen::MotorSide::Right, 1250 },
        { "iris on the left", &Access::setIrisPosition, &gen::MemMotors::IrisMotor, 96, 199, 72, 23,
          gen::MotorSide::Left, 1750 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both zoom rows use the same record, so the first one's position must be gone before the
        // second starts.
        clearBlocks();
        lensProgramming->LensProgrammingActive = 1;
        gen::Motor& motor = motors->*c.motor;
        motor.BndLower = 1000;
        motor.BndUpper = 2000;
        motor.Side = c.side;
        // Set beforehand so that the drop to 0 checked below is really made by the call.
        motor.ActPosValid = 1;
        published();
        (access.*c.set)(0.25f);
        EXPECT_EQ(motorsBlock->read<int32_t>(c.record + 8), c.position);
        EXPECT_EQ(motorsBlock->read<uint8_t>(c.record + 5), 0);
        EXPECT_FLOAT_EQ(dynamicBlock->read<float>(c.norm), float(c.position - 1000) / 1000.0f);
        EXPECT_EQ(publishedIds(), (Ids { c.recordEvent, c.normEvent }));
        (access.*c.set)(0.25f);
        EXPECT_TRUE(published().empty());
    }
}

TEST_F(MotorPositions, FocusIsProgrammedInTheUnitBeingProgrammed)
{
    lensProgramming->LensProgrammingActive = 1;
    lensProgramming->LensProgrammingUnit = gen::LenUnit::Feet;
    lensProgramming->LensEditingActive = 1;
    motors->FocusMotor.BndUpper = 0x8000;
    motors->FocusMotor.Side = gen::MotorSide::Right;
    // The imperial table's bound picks the shift; the metric one would pick none.
    lens->LensTableFocusImperial.LensTableLowerBound = 26;
    lens->LensTableFocusMeter.LensTableLowerBound = 0;
    access.setFocusPosition(0.5f);
    EXPECT_EQ(motors->FocusMotor.ActPosition, 0x4000);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.5f);
    lensProgramming->LensProgrammingUnit = gen::LenUnit::Meter;
    // With the focus on the right, 0.25 of 0x40000 is position 0x10000. The metric bound of 0
    // means no shift, and the division gives 0.25 back.
    motors->FocusMotor.BndUpper = 0x40000;
    access.setFocusPosition(0.25f);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.25f);
}

TEST_F(MotorPositions, FractionsWithoutLensProgramming)
{
    access.setIrisPosition(0.4f);
    EXPECT_EQ(dynamicBlock->read<float>(72), 0.4f);
    EXPECT_EQ(publishedIds(), (Ids { 23 }));

    // An active lens table positions the axis itself.
    const std::vector<std::function<void()>> activeTables = {
        [this] { lens->LensTableFocusImperial.TableActive = 1; },
        [this] { lens->LensTableFocusMeter.TableActive = 1; },
    };
    // The blocks are cleared each time so that only one focus table is active: either one alone
    // must stop the fraction from being stored, whichever unit is shown.
    for (const auto& activate : activeTables) {
        clearBlocks();
        activate();
        access.setFocusPosition(0.4f);
        EXPECT_EQ(dynamicBlock->read<float>(68), 0.0f);
    }
    lens->LensTableZoom.TableActive = 1;
    access.setZoomPosition(0.4f);
    EXPECT_EQ(dynamicBlock->read<float>(76), 0.0f);
    // The zoom's motor record stays untouched too, as no lens is being programmed.
    EXPECT_EQ(motorsBlock->read<int32_t>(192 + 8), 0);
    EXPECT_TRUE(published().empty());

    // The iris was set to 0.4 at the start, but clearing the blocks in the loop has put it back to
    // 0.
    EXPECT_EQ(access.getActPosNorm(2), 0.4f - 0.4f);
    dynamic->IrisActPosNorm = 0.7f;
    EXPECT_EQ(access.getActPosNorm(2), 0.7f);
    EXPECT_EQ(access.getActPosNorm(4), 0.0f);
}

// This axis differs from the other three while a lens is programmed: its position stays marked
// valid, and its normalised value is published before the record instead of after it.
TEST_F(MotorPositions, AuxPosition)
{
    access.setAuxPosition(0.5f);
    EXPECT_EQ(dynamicBlock->read<float>(80), 0.5f);
    EXPECT_EQ(publishedIds(), (Ids { 25 }));

    lensProgramming->LensProgrammingActive = 1;
    motors->AUXMotor.BndLower = 100;
    motors->AUXMotor.BndUpper = 300;
    motors->AUXMotor.Side = gen::MotorSide::Left;
    motors->AUXMotor.ActPosValid = 1;
    access.setAuxPosition(0.25f);
    // On the left the fraction counts from the lower bound: 100 + 0.25 * 200 = 150.
    EXPECT_EQ(motorsBlock->read<int32_t>(288 + 8), 150);
    EXPECT_EQ(motorsBlock->read<uint8_t>(288 + 5), 1);
    EXPECT_EQ(publishedIds(), (Ids { 25, 203 }));
    // The record is announced every time.
    access.setAuxPosition(0.25f);
    EXPECT_EQ(publishedIds(), (Ids { 203 }));
}

TEST_F(MotorPositions, CinefadePosition)
{
    // The position comes in hundredths, so 250 is stored as 2.5. It is taken only when the second
    // argument is 1; with 0 or 2 the old value stays and nothing is published.
    access.setCinefadePosition(250, 1);
    EXPECT_EQ(externalDevicesBlock->read<float>(3672), 2.5f);
    EXPECT_EQ(publishedIds(), (Ids { 21 }));
    EXPECT_NE(newLog().find("Cinefade/Rotapola/VariND position is: 2.500000"), std::string::npos);
    access.setCinefadePosition(400, 0);
    access.setCinefadePosition(400, 2);
    EXPECT_EQ(externalDevicesBlock->read<float>(3672), 2.5f);
    EXPECT_TRUE(published().empty());
}

// A unit chosen for the display wins over the camera's. Only with Default does the camera decide,
// and then anything but feet, even the unlisted value 4, leads to the metric table. The unit
// matters for the focus alone; iris and zoom have one table each.
TEST_F(MotorPositions, LensTableOfEachAxis)
{
    struct Case {
        gen::DisplayUnit shown;
        gen::LenUnit cameraUnit;
        bool imperial;
    };
    const Case cases[] = {
        { gen::DisplayUnit::Meter, gen::LenUnit::Feet, false },
        { gen::DisplayUnit::Feet, gen::LenUnit::Meter, true },
        { gen::DisplayUnit::Default, gen::LenUnit::Feet, true },
        { gen::DisplayUnit::Default, gen::LenUnit::Meter, false },
        { gen::DisplayUnit::Default, gen::LenUnit(4), false },
    };
    for (const Case& c : cases) {
        persistent->DisplayUnit = c.shown;
        camera->CamUnit = c.cameraUnit;
        EXPECT_EQ(access.getLensTable(1), c.imperial ? &lens->LensTableFocusImperial : &lens->LensTableFocusMeter)
            << int(c.shown) << " " << int(c.cameraUnit);
    }
    EXPECT_EQ(access.getLensTable(2), &lens->LensTableIris);
    EXPECT_EQ(access.getLensTable(3), &lens->LensTableZoom);
    // Empties the log, so the text read below comes from the two failing lookups only.
    newLog();
    EXPECT_EQ(access.getLensTable(4), nullptr);
    EXPECT_EQ(access.getLensTable(0), nullptr);
    // Kept in a variable because reading the log uses it up and two searches need the same text.
    // Axis 4 is reported, while axis 0 gives a null pointer silently.
    const std::string log = newLog();
    EXPECT_NE(log.find("Missing Implementation for AUX"), std::string::npos) << log;
    EXPECT_EQ(log.find("for Off"), std::string::npos) << log;
}
