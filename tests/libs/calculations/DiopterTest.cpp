// Focus distances through a close-up diopter, the lens series and the static entrance pupil.

#include "LensState.h"

#include "PublishFixture.h"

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
    std::strncpy(field, text, N - 1);
}

class CalcDiopter : public Publishing {
protected:
    void describeLens(const char* brand, const char* text, int focalLength)
    {
        gen::LensDescTable& description = blocks.lens->LensTableDescription;
        description.TableActive = 1;
        description.FocalLength = focalLength;
        setText(description.LensBrandName, brand);
        setText(description.LensText, text);
    }

    // A new object on the same blocks, which has not seen a lens yet.
    void forgetLens() { calc = Calculations::LensState(blocks.set); }
};

} // namespace

TEST_F(CalcDiopter, FrontDiopterCorrection)
{
    for (const auto& c : reference::correctFocusDistance) {
        blocks.persistent->DiopterDistance = c.diopterDistance;
        blocks.persistent->DiopterPower = c.diopterPower;
        EXPECT_TRUE(sameFloat(calc.correctFocusDistance(c.x), c.corrected))
            << "distance " << c.diopterDistance << ", power " << c.diopterPower << ", x " << c.x;
    }
    // At infinity the lens focuses at the diopter's focal distance beyond the diopter.
    blocks.persistent->DiopterDistance = 0.3f;
    blocks.persistent->DiopterPower = 2.0f;
    EXPECT_FLOAT_EQ(calc.correctFocusDistance(INFINITY), 0.8f);
    EXPECT_EQ(calc.correctFocusDistance(0.1f), 0.3f);
}

TEST_F(CalcDiopter, FocusCompensation)
{
    for (size_t i = 0; i < std::size(reference::diopterCurveValues); ++i)
        blocks.diopter->DiopterCurve[i].CurveValue = reference::diopterCurveValues[i];
    for (const auto& c : reference::focusCompensation) {
        SCOPED_TRACE(testing::Message() << c.name << ", x " << c.x);
        blocks.persistent->DiopterActive = c.diopterActive;
        blocks.persistent->DiopterType = gen::DiopterType(c.diopterType);
        blocks.persistent->DiopterDistance = c.diopterDistance;
        blocks.persistent->DiopterPower = c.diopterPower;
        blocks.persistent->DiopterShimThickness = c.shim;
        blocks.camera->CamDiopterPresent = c.camDiopterPresent;
        blocks.camera->CamFocalLength = c.camFocalLength;
        blocks.camera->CamFocalLengthRaw = c.camFocalLengthRaw;
        blocks.camera->CamTStopRaw = c.camTStopRaw;
        blocks.dynamic->EntrancePupil = c.entrancePupil;
        blocks.dynamic->AxialEffFocalLength = c.axialEffFocalLength;
        blocks.guiLocal->ManualFocalLength = c.manualFocalLength;
        blocks.guiLocal->ManualTStop = c.manualTStop;
        blocks.diopter->DiopterMultiplier = c.multiplier;
        blocks.diopter->DiopterCurveSize = c.curveSize;
        blocks.diopter->DiopterCurveIrisStart = c.curveStart;
        blocks.diopter->DiopterShimThicknessTarget = c.shimTarget;
        EXPECT_TRUE(sameFloat(calc.applyFocusCompensation(c.enabled, c.x), c.compensated));
    }
}

// Beyond its last tenth of a stop the curve goes on along its last pair: the compensation keeps
// falling as the curve does, and does not jump back to the pair's start at every further tenth.
TEST_F(CalcDiopter, CurveBeyondItsEndKeepsItsSlope)
{
    blocks.persistent->DiopterActive = true;
    blocks.persistent->DiopterType = gen::DiopterType::Rear;
    blocks.dynamic->EntrancePupil = 150000;
    blocks.dynamic->AxialEffFocalLength = 50000;
    blocks.diopter->DiopterMultiplier = 1.0f;
    blocks.diopter->DiopterCurveSize = 2;
    blocks.diopter->DiopterCurve[0].CurveValue = 0.2f;
    blocks.diopter->DiopterCurve[1].CurveValue = 0.1f;
    float previous = INFINITY;
    for (float iris = 1000.0f; iris <= 3000.0f; iris += 50.0f) {
        blocks.guiLocal->ManualTStop = iris;
        const float compensated = calc.applyFocusCompensation(true, 2.0f);
        EXPECT_LT(compensated, previous) << "iris value " << iris;
        previous = compensated;
    }
}

TEST_F(CalcDiopter, LensSeries)
{
    for (const auto& c : reference::lensSeries) {
        describeLens(c.brand, c.text, 25);
        EXPECT_EQ(calc.getLensSeries(), c.series) << "\"" << c.brand << "\" \"" << c.text << "\"";
    }
    EXPECT_TRUE(matchLensSeries("KOVA TR 25", "KOVA TR"));
    EXPECT_FALSE(matchLensSeries("KOVA TR", "KOVA TR")) << "nothing follows";
    EXPECT_FALSE(matchLensSeries("KOVA TRX", "KOVA TR"));
    EXPECT_FALSE(matchLensSeries("", "KOVA TR"));

    // A text that fills its field without a terminating zero ends at the field.
    gen::LensDescTable& description = blocks.lens->LensTableDescription;
    std::memset(description.LensBrandName, 'K', sizeof description.LensBrandName);
    std::memset(description.LensText, 'X', sizeof description.LensText);
    EXPECT_EQ(calc.getLensSeries(), 0);
}

TEST_F(CalcDiopter, PupilTablesOfTheSeries)
{
    describeLens("KOVA", "TR 25", 25);
    ASSERT_EQ(calc.getPrimeLensPupilTable().size(), 16u);
    EXPECT_EQ(calc.getPrimeLensPupilTable()[4].pupil, 177.6f);
    EXPECT_TRUE(calc.getZoomLensPupilTable().empty());
    describeLens("KOVA", "VN 14", 14);
    EXPECT_EQ(calc.getPrimeLensPupilTable().size(), 14u);
    describeLens("KOVA", "TM 24-75", 0);
    EXPECT_TRUE(calc.getPrimeLensPupilTable().empty());
    ASSERT_EQ(calc.getZoomLensPupilTable().size(), 4u);
    EXPECT_EQ(calc.getZoomLensPupilTable()[3].pupilAtLong, -33.44f);
}

TEST_F(CalcDiopter, StaticEntrancePupil)
{
    for (const auto& c : reference::staticEntrancePupil) {
        SCOPED_TRACE(c.name);
        forgetLens();
        blocks.lens->LensTableZoom.TableActive = c.zoomTableActive;
        blocks.lens->LensZoomMinValue = c.zoomMin;
        blocks.lens->LensZoomMaxValue = c.zoomMax;
        blocks.camera->CamFocalLength = c.camFocalLength;
        describeLens(c.brand, c.text, c.focalLength);
        blocks.lens->LensTableDescription.TableActive = c.descriptionLoaded;
        blocks.diopter->DiopterLensStaticEntrancePupil1 = 0.5f;
        blocks.diopter->DiopterLensStaticEntrancePupil2 = 0.5f;

        EXPECT_TRUE(sameFloat(calc.getStaticEntrancePupil(), c.pupil));
        Ids expected;
        if (c.publishesFirst)
            expected.push_back(gen::VarDiopterLensStaticEntrancePupil1Changed);
        if (c.publishesSecond)
            expected.push_back(gen::VarDiopterLensStaticEntrancePupil2Changed);
        EXPECT_EQ(published(), expected);
        EXPECT_TRUE(sameFloat(blocks.diopter->DiopterLensStaticEntrancePupil1, c.publishesFirst ? c.first : 0.5f));
        EXPECT_TRUE(sameFloat(blocks.diopter->DiopterLensStaticEntrancePupil2, c.publishesSecond ? c.second : 0.5f));

        EXPECT_TRUE(sameFloat(calc.getStaticEntrancePupil(), c.pupil)) << "the same lens again";
        EXPECT_EQ(published(), Ids {}) << "the same lens again";
    }
}

// Another lens of the same focal length from another series has another pupil, although the
// focal length, the first part of what is remembered of the last lens, did not change.
TEST_F(CalcDiopter, LensChangeWithTheSameFocalLength)
{
    describeLens("KOVA", "TR 25", 25);
    EXPECT_FLOAT_EQ(calc.getStaticEntrancePupil(), 0.1776f);
    describeLens("Other", "Prime 25", 25);
    EXPECT_EQ(calc.getStaticEntrancePupil(), INFINITY);
    EXPECT_EQ(published(), (Ids { gen::VarDiopterLensStaticEntrancePupil1Changed,
                                  gen::VarDiopterLensStaticEntrancePupil1Changed }));
}

TEST_F(CalcDiopter, MeasuredPupilComesFirst)
{
    describeLens("KOVA", "TR 25", 25);
    blocks.dynamic->EntrancePupil = 123456;
    EXPECT_FLOAT_EQ(calc.getEntrancePupil(), 0.123456f);
    EXPECT_EQ(published(), Ids {}) << "the static pupil is not looked up";
    blocks.dynamic->EntrancePupil = 0;
    EXPECT_FLOAT_EQ(calc.getEntrancePupil(), 0.1776f);
}
