// Focus distance, T-stop and focal length from the camera, with the units of the display and
// of the camera, the far end of the lens and a close-up diopter of the settings.

#include "AccessWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

using accesstest::AccessWorld;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
// Byte offsets of the focus distance in the camera block. The tests read these places through the
// second mapping, so they hold the layer to the layout and not just to the struct's members.
constexpr size_t metres = 60;
constexpr size_t feet = 64;
constexpr size_t inches = 68;
constexpr size_t raw = 72;

class CameraLens : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        units();
    }

    // Metres on the display and in the camera, thirds of a stop, no diopter.
    void units()
    {
        // A multiplier of 1 changes no value, and the precision of 3 is what makes the stop texts
        // end in thirds, as in "1.4 ¹/₃".
        persistent->DisplayUnit = gen::DisplayUnit::Meter;
        camera->CamUnit = gen::LenUnit::Meter;
        camera->CamTStopPrecision = 3;
        diopter->DiopterMultiplier = 1.0f;
    }

    // The flag, the type and the multiplier count together: FocalLength switches the type to Front
    // and the same multiplier no longer has an effect.
    void rearDiopter(float multiplier)
    {
        persistent->DiopterActive = 1;
        persistent->DiopterType = gen::DiopterType::Rear;
        diopter->DiopterMultiplier = multiplier;
    }
};

} // namespace

TEST_F(CameraLens, FocusDistance)
{
    // One call and the four forms of the distance it must leave behind. With unitFlag 1 the
    // distance is in metres whatever the camera's unit; with 0 an imperial camera's number is
    // inches.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int unitFlag;
        float distance;
        float metres;
        int feet;
        std::optional<float> inches; // none: left as it was
    };
    // Feet and inches come from whole inches: 2 m is 78.74 inches, rounded to 79, so 6 feet 7; 0.5
    // m is 19.69, rounded to 20, so 1 foot 8. In the results -1 is infinity and -2 is beyond the
    // far end. The far test writes metres and feet and leaves the inches alone, hence the cases
    // without an inches value.
    const std::vector<Case> cases = {
        { "metres", nullptr, 1, 2.0f, 2.0f, 6, 7.0f },
        { "beyond the far end", nullptr, 1, 1200.0f, -2.0f, -2, std::nullopt },
        { "infinity is beyond the far end", nullptr, 1, infinity, -2.0f, -2, std::nullopt },
        { "infinity through the camera's diopter", [this] { camera->CamDiopterActive = 1; }, 1, infinity, -1.0f, -1,
          -1.0f },
        { "beyond the farthest shown without the far test", [this] { camera->CamDiopterActive = 1; }, 1, 1000.0f,
          -2.0f, -2, -2.0f },
        { "a camera code", nullptr, 1, -3.0f, -3.0f, -3, -3.0f },
        { "a camera code through a diopter of the settings is infinity", [this] { rearDiopter(1.0f); }, 1, -3.0f,
          -1.0f, -1, -1.0f },
        { "a camera code while the camera has its own diopter",
          [this] {
              // Same diopter and same code as in the case before, but a camera that has its own
              // diopter takes precedence over the settings, so -3 passes through instead of
              // turning into -1.
              rearDiopter(1.0f);
              camera->CamDiopterPresent = 1;
          },
          1, -3.0f, -3.0f, -3, -3.0f },
        { "inches of an imperial camera",
          [this] {
              camera->CamUnit = gen::LenUnit::Feet;
              persistent->DisplayUnit = gen::DisplayUnit::Feet;
          },
          0, 79.0f, 79.0f * 0.0254f, 6, 7.0f },
        { "metres of an imperial camera by the unit flag", [this] { camera->CamUnit = gen::LenUnit::Feet; }, 1, 0.5f,
          0.5f, 1, 8.0f },
        { "the far end of a lens that reports it",
          [this] {
              // For this lens the motor decides, not the distance. Smaller encoder positions lie
              // towards the far end, so 50 is beyond the limit of 100 even though 2 m is near; the
              // next case repeats it at 150 and gets the plain conversion.
              camera->CamLensType = gen::LensType::MVQLens;
              lens->LensTableFocusMeter.TableActive = 1;
              lens->LensTableFocusMeter.LensTableMinInterpolPos = 100;
              motors->FocusMotor.ActPosition = 50;
          },
          1, 2.0f, -2.0f, -2, std::nullopt },
        { "short of the far end of a lens that reports it",
          [this] {
              camera->CamLensType = gen::LensType::MVQLens;
              lens->LensTableFocusMeter.TableActive = 1;
              lens->LensTableFocusMeter.LensTableMinInterpolPos = 100;
              motors->FocusMotor.ActPosition = 150;
          },
          1, 2.0f, 2.0f, 6, 7.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBlocks();
        // Every case starts from cleared blocks, so the units are written again, before prepare,
        // which may replace them.
        units();
        // No case expects 5 inches, so finding it afterwards shows that the call did not write the
        // inches.
        camera->CamFocusDistanceInch = 5.0f;
        if (c.prepare)
            c.prepare();
        // Called for its effect: it takes the events recorded so far, and what is read below
        // belongs to this case's call.
        published();
        access.setFocusDistanceFromCamera(c.unitFlag, c.distance);
        EXPECT_EQ(cameraBlock->read<float>(metres), c.metres);
        EXPECT_EQ(cameraBlock->read<int32_t>(feet), c.feet);
        EXPECT_EQ(cameraBlock->read<float>(inches), c.inches.value_or(5.0f));
        // The raw field keeps what the camera sent, codes and infinity included.
        EXPECT_EQ(cameraBlock->read<float>(raw), c.distance);
        // Reading the events also takes them away, so both counts work on one copy. They are
        // counts and not a whole list because the feet and inches events differ from case to case.
        const Ids ids = publishedIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 742u), 0) << "the raw distance has no event";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 739u), 1);
    }
}

TEST_F(CameraLens, CameraOfAnotherUnitKeepsItsInchesToItself)
{
    // With a unit that is neither metres nor feet and flag 0 there is no conversion: the number
    // goes to the raw field, which has no event, and the metres keep their marker of 1.
    camera->CamUnit = gen::LenUnit(5);
    camera->CamFocusDistanceMeter = 1.0f;
    access.setFocusDistanceFromCamera(0, 79.0f);
    EXPECT_EQ(cameraBlock->read<float>(metres), 1.0f);
    EXPECT_EQ(cameraBlock->read<float>(raw), 79.0f);
    EXPECT_TRUE(published().empty());
}

// The threshold depends on the camera's unit, the display's unit and the quantity tested together.
// For example, Default in metres gives 304 with camera unit 1 but 999 with camera unit 0.
TEST_F(CameraLens, FarThresholdByUnits)
{
    struct Case {
        uint32_t cameraUnit;
        gen::DisplayUnit shown;
        bool feet;
        float threshold;
    };
    constexpr uint32_t otherUnit = 5;
    const Case cases[] = {
        { 1, gen::DisplayUnit::Default, false, 304.0f }, { 1, gen::DisplayUnit::Meter, true, 3277.0f },
        { 1, gen::DisplayUnit::Feet, true, 999.0f },     { 1, gen::DisplayUnit::Default, true, 999.0f },
        { 0, gen::DisplayUnit::Feet, false, 304.0f },    { 0, gen::DisplayUnit::Feet, true, 3277.0f },
        { 0, gen::DisplayUnit::Default, false, 999.0f }, { 0, gen::DisplayUnit::Meter, true, 3277.0f },
        { otherUnit, gen::DisplayUnit::Feet, false, 304.0f },    { otherUnit, gen::DisplayUnit::Feet, true, 999.0f },
        { otherUnit, gen::DisplayUnit::Meter, false, 999.0f },   { otherUnit, gen::DisplayUnit::Meter, true, 3277.0f },
        { otherUnit, gen::DisplayUnit::Default, false, 999.0f }, { otherUnit, gen::DisplayUnit::Default, true, 999.0f },
    };
    // A zeroed table is not active, so the encoder position of 0 cannot decide and the threshold
    // is the sole test.
    const gen::LensTable inactive {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera unit " << c.cameraUnit << ", display unit " << int(c.shown)
                                        << (c.feet ? ", feet" : ", metres"));
        camera->CamUnit = gen::LenUnit(c.cameraUnit);
        persistent->DisplayUnit = c.shown;
        // Set anew for each case, because a positive answer overwrites both fields.
        camera->CamFocusDistanceMeter = 1.0f;
        camera->CamFocusDistanceFeet = 3;
        // The limit itself still counts as within reach, and a negative answer must leave the
        // distance as it was.
        EXPECT_FALSE(access.isBeyondFarLimit(inactive, c.feet, 0, c.threshold));
        EXPECT_EQ(camera->CamFocusDistanceFeet, 3);
        // The question has a side effect: when the answer is yes, metres and feet are both set to
        // -2.
        EXPECT_TRUE(access.isBeyondFarLimit(inactive, c.feet, 0, c.threshold + 1.0f));
        EXPECT_EQ(cameraBlock->read<float>(metres), -2.0f);
        EXPECT_EQ(cameraBlock->read<int32_t>(feet), -2);
    }
}

TEST_F(CameraLens, FeetAndInches)
{
    access.setFocusDistanceFeetInch(11.0f);
    EXPECT_EQ(cameraBlock->read<int32_t>(feet), 0);
    EXPECT_EQ(cameraBlock->read<float>(inches), 11.0f);
    access.setFocusDistanceFeetInch(24.5f);
    EXPECT_EQ(cameraBlock->read<int32_t>(feet), 2);
    EXPECT_EQ(cameraBlock->read<float>(inches), 0.5f);
    // A field that keeps its value posts nothing. 11 inches leave the feet at 0, so just 741
    // follows; 24.5 is 2 feet and 0.5 inch, which changes both and posts 740, then 741.
    EXPECT_EQ(publishedIds(), (Ids { 741, 740, 741 }));
}

TEST_F(CameraLens, TStop)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int thousandths;
        const char* text;
        const char* stop;
        int part;
    };
    // Stops are counted from 1000 for T1.0, one stop per thousand, so 2000 is T1.4 and 2333 is a
    // third above it. A multiplier of 2 doubles the T number, which is two stops: 2000 becomes
    // 4000, T2.8.
    const std::vector<Case> cases = {
        { "a whole stop", nullptr, 2000, "1.4 ⁰/₃", "1.4", 0 },
        { "a third above", nullptr, 2333, "1.4 ¹/₃", "1.4", 1 },
        { "through a rear diopter of the settings", [this] { rearDiopter(2.0f); }, 2000, "2.8 ⁰/₃", "2.8", 0 },
        { "through the camera's own diopter",
          [this] {
              rearDiopter(2.0f);
              camera->CamDiopterPresent = 1;
          },
          2000, "1.4 ⁰/₃", "1.4", 0 },
        { "closed keeps the part", [this] { camera->CamTStopPart = 2; }, -2, "CL", "CL", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBlocks();
        units();
        if (c.prepare)
            c.prepare();
        published();
        access.setTStopFromCamera(c.thousandths);
        // The raw stop is stored before any diopter and for the closed code too, where -2 becomes
        // -0.002.
        EXPECT_EQ(cameraBlock->read<float>(120), float(c.thousandths) / 1000.0f);
        EXPECT_EQ(cameraBlock->text(76, 20), c.text);
        EXPECT_EQ(cameraBlock->text(96, 20), c.stop);
        EXPECT_EQ(cameraBlock->read<int32_t>(116), c.part);
        const Ids ids = publishedIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 743u), 0) << "the raw stop has no event";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 744u), 1);
    }
}

TEST_F(CameraLens, FocalLength)
{
    // 50 mm through a multiplier of 1.5 is 75 at offset 128, while offset 132 keeps the camera's
    // own 50. A front diopter does not multiply.
    rearDiopter(1.5f);
    access.setFocalLengthFromCamera(50.0f);
    EXPECT_EQ(cameraBlock->read<float>(128), 75.0f);
    EXPECT_EQ(cameraBlock->read<float>(132), 50.0f);
    persistent->DiopterType = gen::DiopterType::Front;
    access.setFocalLengthFromCamera(50.0f);
    EXPECT_EQ(cameraBlock->read<float>(128), 50.0f);
    // One event per call, for the corrected length; the raw length changed from 0 to 50 in the
    // first call without one of its own.
    EXPECT_EQ(publishedIds(), (Ids { 748, 748 }));
}

TEST_F(CameraLens, ResetLensValues)
{
    access.setFocusDistanceFromCamera(1, 2.0f);
    access.setTStopFromCamera(2000);
    access.setFocalLengthFromCamera(35.0f);
    // Drops the events of the three setters, so that the list at the end is the reset's alone.
    published();
    access.resetLensValues();
    // The casts give the list a single element type, which the deduction in a range-for over
    // braces requires.
    for (size_t offset : { metres, inches, raw, size_t(120), size_t(128), size_t(132) })
        EXPECT_EQ(cameraBlock->read<float>(offset), 0.0f) << offset;
    EXPECT_EQ(cameraBlock->read<int32_t>(feet), 0);
    EXPECT_EQ(cameraBlock->text(76, 20), "");
    // The whole stops and their fraction go with the stop's text.
    EXPECT_EQ(cameraBlock->text(96, 20), "");
    EXPECT_EQ(cameraBlock->read<int32_t>(116), 0);
    // The raw distance and raw stop are cleared as well, yet 742 and 743 are absent, since those
    // fields have no event.
    EXPECT_EQ(publishedIds(), (Ids { 739, 740, 741, 744, 745, 748 }));
}
