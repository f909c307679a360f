// Focus distances through a close-up diopter, the lens series and the static entrance pupil.

#include "LensState.h"

#include "Publishing.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Calculations;
using calculationstest::Publishing;
using calculationstest::sameFloat;
using Ids = std::vector<uint32_t>;

namespace {

template <size_t N>
void setText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    // Copies at most N - 1 bytes, so the last byte keeps the zero from memset: a text that is too
    // long is cut but still terminated.
    std::strncpy(field, text, N - 1);
}

class CalcDiopter : public Publishing {
protected:
    // Writes the description straight into the lens block, as a loaded one. It always sets
    // TableActive, so a test that wants an inactive description has to clear the flag after this
    // call.
    void describeLens(const char* brand, const char* text, int focalLength)
    {
        gen::LensDescTable& description = mem<gen::MemLens>().LensTableDescription;
        description.TableActive = 1;
        description.FocalLength = focalLength;
        setText(description.LensBrandName, brand);
        setText(description.LensText, text);
    }

    // A new object on the same blocks, which has not seen a lens yet.
    void forgetLens() { calc = Calculations::LensState(blocks()); }
};

} // namespace

TEST_F(CalcDiopter, FrontDiopterCorrection)
{
    for (const auto& c : reference::correctFocusDistance) {
        mem<gen::MemPersistent>().DiopterDistance = c.diopterDistance;
        mem<gen::MemPersistent>().DiopterPower = c.diopterPower;
        EXPECT_TRUE(sameFloat(calc.correctFocusDistance(c.x), c.corrected))
            << "distance " << c.diopterDistance << ", power " << c.diopterPower << ", x " << c.x;
    }
    // At infinity the lens focuses at the diopter's focal distance beyond the diopter.
    mem<gen::MemPersistent>().DiopterDistance = 0.3f;
    mem<gen::MemPersistent>().DiopterPower = 2.0f;
    // 0.3 to the diopter plus its focal distance 1 / 2.0 = 0.5 gives 0.8.
    EXPECT_FLOAT_EQ(calc.correctFocusDistance(INFINITY), 0.8f);
    // 0.1 is nearer than the diopter itself at 0.3; the result stops at the diopter's distance.
    EXPECT_EQ(calc.correctFocusDistance(0.1f), 0.3f);
}

// Runs the reference cases on one set of curve values. The curve is stored once, and each case
// picks how much of it counts through its size and where it begins through its start. The blocks
// keep their contents between cases, so an input added to the reference has to be written in the
// loop as well, or a case would run with the value of the one before.
TEST_F(CalcDiopter, FocusCompensation)
{
    for (size_t i = 0; i < std::size(reference::diopterCurveValues); ++i)
        mem<gen::MemDiopter>().DiopterCurve[i].CurveValue = reference::diopterCurveValues[i];
    for (const auto& c : reference::focusCompensation) {
        SCOPED_TRACE(testing::Message() << c.name << ", x " << c.x);
        mem<gen::MemPersistent>().DiopterActive = c.diopterActive;
        mem<gen::MemPersistent>().DiopterType = gen::DiopterType(c.diopterType);
        mem<gen::MemPersistent>().DiopterDistance = c.diopterDistance;
        mem<gen::MemPersistent>().DiopterPower = c.diopterPower;
        mem<gen::MemPersistent>().DiopterShimThickness = c.shim;
        mem<gen::MemCamera>().CamDiopterPresent = c.camDiopterPresent;
        mem<gen::MemCamera>().CamFocalLength = c.camFocalLength;
        mem<gen::MemCamera>().CamFocalLengthRaw = c.camFocalLengthRaw;
        mem<gen::MemCamera>().CamTStopRaw = c.camTStopRaw;
        mem<gen::MemDynamic>().EntrancePupil = c.entrancePupil;
        mem<gen::MemDynamic>().AxialEffFocalLength = c.axialEffFocalLength;
        mem<gen::MemGuiLocal>().ManualFocalLength = c.manualFocalLength;
        mem<gen::MemGuiLocal>().ManualTStop = c.manualTStop;
        mem<gen::MemDiopter>().DiopterMultiplier = c.multiplier;
        mem<gen::MemDiopter>().DiopterCurveSize = c.curveSize;
        mem<gen::MemDiopter>().DiopterCurveIrisStart = c.curveStart;
        mem<gen::MemDiopter>().DiopterShimThicknessTarget = c.shimTarget;
        EXPECT_TRUE(sameFloat(calc.applyFocusCompensation(c.enabled, c.x), c.compensated));
    }
}

// Beyond its last tenth of a stop the curve goes on along its last pair: the compensation keeps
// falling as the curve does, and does not jump back to the pair's start at every further tenth.
TEST_F(CalcDiopter, CurveBeyondItsEndKeepsItsSlope)
{
    mem<gen::MemPersistent>().DiopterActive = true;
    mem<gen::MemPersistent>().DiopterType = gen::DiopterType::Rear;
    mem<gen::MemDynamic>().EntrancePupil = 150000;
    mem<gen::MemDynamic>().AxialEffFocalLength = 50000;
    mem<gen::MemDiopter>().DiopterMultiplier = 1.0f;
    // Two points make a single pair, so the curve's own data covers just one tenth of a stop,
    // falling from 0.2 to 0.1; nearly the whole sweep below lies outside it.
    mem<gen::MemDiopter>().DiopterCurveSize = 2;
    mem<gen::MemDiopter>().DiopterCurve[0].CurveValue = 0.2f;
    mem<gen::MemDiopter>().DiopterCurve[1].CurveValue = 0.1f;
    // Any finite first result is below this, so the first pass has no special case.
    float previous = INFINITY;
    // A stop is 1000 iris values and a tenth is 100, so steps of 50 look twice into each tenth and
    // would catch a jump back at its border. The steps are exact in float, so 3000 is still
    // tested.
    for (float iris = 1000.0f; iris <= 3000.0f; iris += 50.0f) {
        mem<gen::MemGuiLocal>().ManualTStop = iris;
        const float compensated = calc.applyFocusCompensation(true, 2.0f);
        EXPECT_LT(compensated, previous) << "iris value " << iris;
        previous = compensated;
    }
}

TEST_F(CalcDiopter, LensSeries)
{
    for (const auto& c : reference::lensSeries) {
        // The focal length stays at 25 throughout, so only brand and text can make the series
        // differ.
        describeLens(c.brand, c.text, 25);
        EXPECT_EQ(calc.getLensSeries(), c.series) << "\"" << c.brand << "\" \"" << c.text << "\"";
    }
    // The series name must be followed by something separate from it: " 25" matches, while an X
    // joined to the name makes it another name.
    EXPECT_TRUE(matchLensSeries("KOVA TR 25", "KOVA TR"));
    EXPECT_FALSE(matchLensSeries("KOVA TR", "KOVA TR")) << "nothing follows";
    EXPECT_FALSE(matchLensSeries("KOVA TRX", "KOVA TR"));
    EXPECT_FALSE(matchLensSeries("", "KOVA TR"));

    // A text that fills its field without a terminating zero ends at the field.
    gen::LensDescTable& description = mem<gen::MemLens>().LensTableDescription;
    // Unlike setText, this also overwrites the last byte, which leaves no zero anywhere in the
    // field.
    std::memset(description.LensBrandName, 'K', sizeof description.LensBrandName);
    std::memset(description.LensText, 'X', sizeof description.LensText);
    EXPECT_EQ(calc.getLensSeries(), 0);
}

// A series has either a prime or a zoom table, and the getter for the other kind returns an empty
// one. The sizes are asserted before an entry is read, so a wrong series ends the test there
// instead of indexing past the end.
TEST_F(CalcDiopter, PupilTablesOfTheSeries)
{
    describeLens("KOVA", "TR 25", 25);
    ASSERT_EQ(calc.getPrimeLensPupilTable().size(), 16u);
    // The tables hold millimetres: this 177.6 is the 0.1776 that getStaticEntrancePupil returns
    // for the same lens in the tests below.
    EXPECT_EQ(calc.getPrimeLensPupilTable()[4].pupil, 177.6f);
    EXPECT_TRUE(calc.getZoomLensPupilTable().empty());
    describeLens("KOVA", "VN 14", 14);
    EXPECT_EQ(calc.getPrimeLensPupilTable().size(), 14u);
    describeLens("KOVA", "TM 24-75", 0);
    EXPECT_TRUE(calc.getPrimeLensPupilTable().empty());
    ASSERT_EQ(calc.getZoomLensPupilTable().size(), 4u);
    // Pupil values can be negative, so the sign must survive any change to the tables.
    EXPECT_EQ(calc.getZoomLensPupilTable()[3].pupilAtLong, -33.44f);
}

TEST_F(CalcDiopter, StaticEntrancePupil)
{
    for (const auto& c : reference::staticEntrancePupil) {
        SCOPED_TRACE(c.name);
        // LensState remembers the last lens and posts nothing when it sees it again. Without a new
        // object, a case with the same lens as the one before would miss its expected events.
        forgetLens();
        mem<gen::MemLens>().LensTableZoom.TableActive = c.zoomTableActive;
        mem<gen::MemLens>().LensZoomMinValue = c.zoomMin;
        mem<gen::MemLens>().LensZoomMaxValue = c.zoomMax;
        mem<gen::MemCamera>().CamFocalLength = c.camFocalLength;
        describeLens(c.brand, c.text, c.focalLength);
        // Has to come after describeLens, which sets the flag to 1.
        mem<gen::MemLens>().LensTableDescription.TableActive = c.descriptionLoaded;
        // 0.5 marks both fields as not written: a case that publishes only one of them must leave
        // the other at this value, which is checked below.
        mem<gen::MemDiopter>().DiopterLensStaticEntrancePupil1 = 0.5f;
        mem<gen::MemDiopter>().DiopterLensStaticEntrancePupil2 = 0.5f;

        EXPECT_TRUE(sameFloat(calc.getStaticEntrancePupil(), c.pupil));
        Ids expected;
        if (c.publishesFirst)
            expected.push_back(gen::VarDiopterLensStaticEntrancePupil1Changed);
        if (c.publishesSecond)
            expected.push_back(gen::VarDiopterLensStaticEntrancePupil2Changed);
        EXPECT_EQ(publishedIds(), expected);
        EXPECT_TRUE(sameFloat(mem<gen::MemDiopter>().DiopterLensStaticEntrancePupil1, c.publishesFirst ? c.first : 0.5f));
        EXPECT_TRUE(sameFloat(mem<gen::MemDiopter>().DiopterLensStaticEntrancePupil2, c.publishesSecond ? c.second : 0.5f));

        // The second call must return the same pupil from what was remembered, without posting
        // again.
        EXPECT_TRUE(sameFloat(calc.getStaticEntrancePupil(), c.pupil)) << "the same lens again";
        EXPECT_EQ(publishedIds(), Ids {}) << "the same lens again";
    }
}

// Another lens of the same focal length from another series has another pupil, although the
// focal length, the first part of what is remembered of the last lens, did not change.
TEST_F(CalcDiopter, LensChangeWithTheSameFocalLength)
{
    describeLens("KOVA", "TR 25", 25);
    EXPECT_FLOAT_EQ(calc.getStaticEntrancePupil(), 0.1776f);
    describeLens("Other", "Prime 25", 25);
    // This brand and text belong to no known series, and a lens without a known pupil gives
    // infinity. The 0.1776 of the first lens would come back here if the focal length alone were
    // compared.
    EXPECT_EQ(calc.getStaticEntrancePupil(), INFINITY);
    // The events were not fetched between the two calls, so both changes show up here: first to
    // 0.1776, then to infinity.
    EXPECT_EQ(publishedIds(), (Ids { gen::VarDiopterLensStaticEntrancePupil1Changed,
                                  gen::VarDiopterLensStaticEntrancePupil1Changed }));
}

TEST_F(CalcDiopter, MeasuredPupilComesFirst)
{
    describeLens("KOVA", "TR 25", 25);
    mem<gen::MemDynamic>().EntrancePupil = 123456;
    // The measured pupil is stored in micrometres and returned in metres: 123456 / 1000000 =
    // 0.123456.
    EXPECT_FLOAT_EQ(calc.getEntrancePupil(), 0.123456f);
    EXPECT_EQ(publishedIds(), Ids {}) << "the static pupil is not looked up";
    // Zero means that no pupil was measured, so the lookup by series takes over and gives the
    // 0.1776 of the described lens.
    mem<gen::MemDynamic>().EntrancePupil = 0;
    EXPECT_FLOAT_EQ(calc.getEntrancePupil(), 0.1776f);
}
