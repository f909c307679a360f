// The printable scale of a custom ring: the ring table as the programming leaves it, written
// by this process, divided by the real scale-planner into the export page's two mark lists.

#include "ScalePlannerWorld.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sptest {
namespace {

struct Point {
    float position;
    float interpol;
};

struct Mark {
    int encoder;
    std::string primary;
    std::string secondary;
};

class SvgExportTest : public ScalePlannerWorld {
protected:
    void SetUp() override { startProgram(); }

    void setRing(gen::Axis axis, gen::LenUnit unit, const std::vector<Point>& points,
                 gen::LogLin sections = gen::LogLin::Log)
    {
        planner.RingProgrammingAxis = axis;
        planner.RingProgrammingUnit = unit;
        for (size_t i = 0; i < points.size(); ++i) {
            gen::ScaleValues& entry = planner.RingTableValueList[i];
            entry.TableEntryFlags = 7;
            entry.EncoderValue = int(points[i].position * 65535.0f);
            entry.InterpolEngravedVal = points[i].interpol;
        }
        planner.RingTableValueListSize = int(points.size());
        planner.RingSectionLabel0 = planner.RingSectionLabel1 = planner.RingSectionLabel2
            = planner.RingSectionLabel3 = sections;
    }
    // Opens the export page, or sets the detail level while it is open.
    std::vector<uint32_t> open(int details)
    {
        persistent.SvgExportDetails = details;
        if (!planner.SvgExportActive) {
            set(planner.SvgExportActive, gen::VarSvgExportActiveChanged, 1);
        } else {
            post(gen::VarSvgExportDetailsChanged, 0, 0);
        }
        return settle();
    }

    // The marks of a list between its two end entries, which it must have.
    std::vector<Mark> marks(const gen::ScaleValues* list, int size, int capacity)
    {
        EXPECT_GE(size, 2);
        EXPECT_LE(size, capacity);
        std::vector<Mark> out;
        if (size < 2 || size > capacity)
            return out;
        EXPECT_EQ(list[0].EncoderValue, 0);
        EXPECT_EQ(list[0].TableEntryFlags, 0);
        EXPECT_EQ(list[size - 1].EncoderValue, 65535);
        EXPECT_EQ(list[size - 1].TableEntryFlags, 0);
        EXPECT_EQ(text(list[size - 1].PrimaryEngravedValueAsString), "");
        for (int i = 1; i + 1 < size; ++i) {
            EXPECT_EQ(list[i].TableEntryFlags, 7);
            out.push_back({ list[i].EncoderValue, text(list[i].PrimaryEngravedValueAsString),
                            text(list[i].SecondaryEngravedValueAsString) });
        }
        return out;
    }
    std::vector<Mark> majors() { return marks(planner.SvgMajorValueList, planner.SvgMajorValueListSize, 100); }
    std::vector<Mark> minors() { return marks(planner.SvgMinorValueList, planner.SvgMinorValueListSize, 200); }
    static std::vector<std::string> labels(const std::vector<Mark>& list)
    {
        std::vector<std::string> out;
        for (const Mark& m : list)
            out.push_back(m.primary + m.secondary);
        return out;
    }
    // Every mark position of both lists, sorted, as fractions of the ring.
    std::vector<float> positions()
    {
        std::vector<float> out;
        for (const auto& list : { majors(), minors() }) {
            for (const Mark& m : list)
                out.push_back(float(m.encoder) / 65535.0f);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Two significant digits, as the section walker rounds metres.
bool isRound(float metres)
{
    const float decade = std::pow(10.0f, std::floor(std::log10(metres)) - 1.0f);
    return std::fabs(metres / decade - std::round(metres / decade)) < 1e-3f;
}

TEST_F(SvgExportTest, FocusRingIsDividedAtRoundDistancesNoCloserThanTheSpacing)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 1.0f, 2.0f } });
    size_t previous = 0;
    for (int details = 0; details <= 3; ++details) {
        open(details);
        const std::vector<Mark> major = majors();
        ASSERT_GE(major.size(), 2u);
        // The ring points first, labelled; infinity is the sign.
        EXPECT_EQ(major.front().encoder, 0);
        EXPECT_EQ(major.front().primary, "\u221e");
        EXPECT_EQ(major.back().encoder, 65535);
        EXPECT_EQ(major.back().primary + major.back().secondary, "0.5");
        // The section's labels, between them, are round distances.
        for (size_t i = 1; i + 1 < major.size(); ++i)
            EXPECT_TRUE(isRound(std::stof(major[i].primary + major[i].secondary))) << major[i].primary;
        for (const Mark& m : minors())
            EXPECT_EQ(m.primary + m.secondary, "");

        const float ld = 0.05f / float(1 << details);
        const std::vector<float> all = positions();
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_GE(all[i] - all[i - 1], ld - 2.0f / 65535.0f) << "detail " << details << " at " << all[i];
        // Halving the spacing gives more marks.
        EXPECT_GT(all.size(), previous) << details;
        previous = all.size();
    }
}

TEST_F(SvgExportTest, IrisStopsAreMajorsWithSubdivisionsByDetailLevel)
{
    // T2 to T22 on a Lin section: whole stops evenly along the ring.
    setRing(gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 3000.0f }, { 1.0f, 10000.0f } }, gen::LogLin::Lin);
    open(2);
    const std::vector<Mark> major = majors();
    EXPECT_THAT(labels(major), ::testing::ElementsAre("2", "2.8", "4", "5.6", "8", "11", "16", "22"));
    for (size_t i = 0; i < major.size(); ++i)
        EXPECT_NEAR(major[i].encoder, 65535.0f * float(i) / 7.0f, 1.0f) << i;
    const std::vector<Mark> minor = minors();
    ASSERT_EQ(minor.size(), 21u);
    for (size_t i = 0; i < minor.size(); ++i) {
        const float expected = 65535.0f * (float(i / 3) + float(i % 3 + 1) / 4.0f) / 7.0f;
        EXPECT_NEAR(minor[i].encoder, expected, 1.0f) << i;
    }

    // 3 and 10 subdivisions from levels 1 and 3; none at level 0.
    open(1);
    EXPECT_EQ(minors().size(), 14u);
    open(3);
    EXPECT_EQ(minors().size(), 63u);
    open(0);
    EXPECT_EQ(minors().size(), 0u);
    EXPECT_EQ(majors().size(), 8u);
}

TEST_F(SvgExportTest, IrisRingLabelsAnOddStartAndEndsInClose)
{
    // T1.8 is no whole stop: its point gets a label of its own before the section's stops.
    setRing(gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 2696.0f }, { 0.6f, 5000.0f }, { 1.0f, -2.0f } });
    open(0);
    std::vector<Mark> major = majors();
    EXPECT_THAT(labels(major), ::testing::ElementsAre("1.8", "2", "2.8", "4", "CL"));
    EXPECT_EQ(major.front().encoder, 0);
    EXPECT_EQ(major.back().encoder, 65535);
    // Nothing between the last stop and the close point.
    EXPECT_EQ(major[major.size() - 2].encoder, int(0.6f * 65535.0f));
    open(3);
    for (const Mark& m : minors())
        EXPECT_LT(m.encoder, int(0.6f * 65535.0f));

    // A start at T2 is labelled by its section only.
    set(planner.SvgExportActive, gen::VarSvgExportActiveChanged, 0);
    settle();
    setRing(gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 3000.0f }, { 1.0f, 5000.0f } });
    open(0);
    EXPECT_THAT(labels(majors()), ::testing::ElementsAre("2", "2.8", "4"));
}

TEST_F(SvgExportTest, FullListsKeepTheFirstMarksAndEndWithTheEnd)
{
    // A detail level above the page's range spaces the marks of a five-point feet ring so
    // finely that the minor list overflows.
    setRing(gen::Axis::Focus, gen::LenUnit::Feet,
            { { 0.0f, 0.0f }, { 0.25f, 1.0f / 6.096f }, { 0.5f, 1.0f / 2.4384f }, { 0.75f, 1.0f / 0.9144f },
              { 1.0f, 1.0f / 0.2032f } });
    open(3);
    const std::vector<Mark> coarse = minors();
    open(9);
    ASSERT_EQ(planner.SvgMinorValueListSize, 200);
    const std::vector<Mark> fine = minors();
    ASSERT_EQ(fine.size(), 198u);
    // The sections come in order from infinity: the first ones are kept.
    EXPECT_LT(fine.front().encoder, 65535 / 4);
    EXPECT_GT(fine.size(), coarse.size());
    EXPECT_LE(planner.SvgMajorValueListSize, 100);
    EXPECT_EQ(planner.SvgMajorValueList[planner.SvgMajorValueListSize - 1].EncoderValue, 65535);
}

TEST_F(SvgExportTest, OpenPageFollowsDetailsAndLoadedRings)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Feet, { { 0.0f, 0.0f }, { 1.0f, 1.0f / 0.762f } });
    std::vector<uint32_t> ids = open(1);
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 1);
    EXPECT_EQ(count(ids, gen::VarSvgMajorValueListChanged), 1);
    EXPECT_EQ(count(ids, gen::VarSvgMinorValueListChanged), 1);
    // Feet rings carry the inches as the second text: the close point is 2 ft 6 in.
    const std::vector<Mark> major = majors();
    ASSERT_GE(major.size(), 2u);
    EXPECT_EQ(major.back().primary, "2");
    EXPECT_EQ(major.back().secondary, "6");

    ids = open(2);
    EXPECT_EQ(count(ids, gen::VarSvgMajorValueListChanged), 1);
    EXPECT_EQ(count(ids, gen::VarSvgMinorValueListChanged), 1);

    writeRing(internalFolder(), "custom",
              { { "kind", "custom" }, { "axis", 1 }, { "start", 0.0 }, { "points", { { 30000, 1.0 } } },
                { "end", 2.0 }, { "flags", 0 }, { "name", "0.5" } });
    pick(internalFolder(), "custom.rng", gen::CustomRingAction::Use);
    ids = settle();
    EXPECT_GE(count(ids, gen::VarSvgMajorValueListChanged), 1);
    EXPECT_GE(count(ids, gen::VarSvgMinorValueListChanged), 1);

    set(planner.SvgExportActive, gen::VarSvgExportActiveChanged, 0);
    ids = settle();
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 0);
    EXPECT_EQ(count(ids, gen::VarSvgMajorValueListChanged), 0);
    // Closed, the page's lists are left alone by a detail change.
    persistent.SvgExportDetails = 0;
    post(gen::VarSvgExportDetailsChanged, 0, 0);
    EXPECT_EQ(count(settle(), gen::VarSvgMajorValueListChanged), 0);
}

} // namespace
} // namespace sptest
