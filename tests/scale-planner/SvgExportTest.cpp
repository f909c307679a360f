// The printable scale of a custom ring: the ring table as the programming leaves it, written
// by this process, divided by the real scale-planner into the export page's two mark lists.

#include "NameSwapper.h"
#include "ScalePlannerWorld.h"

#include "gen/Defaults.h"
#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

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

// A ring table whose points give no distance to divide by (the table is shared, anyone may have
// written it) leaves the program answering, with lists that end: the focus section walker ran on
// a position that was not a number forever, its list of marks taking all memory, and the iris
// stops were counted towards an end that was none.
TEST_F(SvgExportTest, ARingOfNoDistancesIsShownWithItsEndsAndTheProgramAnswers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Point> points;
    } const cases[] = {
        { "infinity at both ends", { { 0.0f, 0.0f }, { 1.0f, 0.0f } } },
        { "a close focus of no distance", { { 0.0f, 0.0f }, { 1.0f, inf } } },
        { "a point that is not a number", { { 0.0f, 0.0f }, { 1.0f, nan } } },
        { "both points at one place", { { 0.5f, 0.0f }, { 0.5f, 2.0f } } },
    };
    const auto shown = [&](gen::Axis axis, gen::LenUnit unit, const std::vector<Point>& points) {
        setRing(axis, unit, points);
        ASSERT_NO_THROW(open(3));
        ASSERT_TRUE(program->running());
        EXPECT_LE(planner.SvgMajorValueListSize, 100);
        EXPECT_LE(planner.SvgMinorValueListSize, 200);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (gen::LenUnit unit : { gen::LenUnit::Meter, gen::LenUnit::Feet }) {
            shown(gen::Axis::Focus, unit, c.points);
            if (HasFatalFailure())
                return;
        }
    }
    // An iris ring's stops are counted to its end, which must be one.
    for (float end : { inf, nan }) {
        SCOPED_TRACE(end);
        shown(gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 1000.0f }, { 1.0f, end } });
        if (HasFatalFailure())
            return;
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

namespace sptest {
namespace {

// Runs a command, returns its standard output; rc receives the exit status.
std::string run(const std::string& command, int* rc = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (rc)
        *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class SvgFileTest : public SvgExportTest {
protected:
    void SetUp() override
    {
        fs::create_directories(root().path("/usr/share"));
        for (const char* name : { "custom-ring-template.svg", "custom-ring-template-reverse.svg" })
            fs::copy_file(std::string(SCALE_PLANNER_TEMPLATES) + "/" + name, root().path("/usr/share/") + name);
        fs::create_directories(root().path("/media/usb"));
        persistent.SvgExportMajorLineLength = 60.0f;
        persistent.SvgExportMajorLineThickness = 0.3f;
        persistent.SvgExportMajorValuePosX = 80.0f;
        persistent.SvgExportMajorValuePosY = 0.0f;
        persistent.SvgExportMinorLineLength = 30.0f;
        persistent.SvgExportMinorLineThickness = 0.15f;
        media.UsbState = gen::UsbState::Connected;
        SvgExportTest::SetUp();
    }

    // In the stick's ring folder of the product name the settings manager publishes.
    std::string exported(const std::string& file) const
    {
        return root().path("/media/usb/KOVA/" + text(persistent.ProductName) + "/RINGS/") + file;
    }

    // The hidden names in the stick's ring folder: a temporary left behind would be one.
    std::vector<std::string> hiddenExports() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(exported(""), error)) {
            if (entry.path().filename().string().front() == '.')
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Names the ring and asks for the export; returns once the request is taken back.
    void exportRing(const std::string& name)
    {
        setText(planner.RingProgrammingRingName, gen::VarRingProgrammingRingNameChanged, name);
        settle();
        set(planner.SvgExportStart, gen::VarSvgExportStartChanged, 1);
        ASSERT_TRUE(eventually([&] { return planner.SvgExportStart == 0; })) << program->log();
        settle();
    }

    json check(const std::string& file, bool reverse)
    {
        int rc = 0;
        const std::string out = run(std::string(PYTHON3) + " " + RINGSCALE_PEER + " '" + file + "' '"
                                        + SCALE_PLANNER_TEMPLATES
                                        + (reverse ? "/custom-ring-template-reverse.svg'" : "/custom-ring-template.svg'"),
                                    &rc);
        EXPECT_EQ(rc, 0) << out;
        return rc == 0 ? json::parse(out)
                       : json { { "marks", json::array() }, { "rulers", { { "cm", json::array() }, { "in", json::array() } } },
                                { "texts", json::array() }, { "removed", false } };
    }

    // The GUI lists' positions as fractions, majors and minors apart.
    std::vector<float> listed(bool major)
    {
        std::vector<float> out;
        for (const Mark& m : major ? majors() : minors())
            out.push_back(float(m.encoder) / 65535.0f);
        return out;
    }

    gen::MemMedia& media { mem<gen::MemMedia>() };
};

// Every mark line lies across the band at the angle of its position, as long as the settings
// make it; its along matches a mark of the GUI list (mirrored when asked).
void expectMarks(const json& report, const std::vector<float>& majors, const std::vector<float>& minors,
                 bool mirrored)
{
    std::vector<float> wantMajor, wantMinor, gotMajor, gotMinor;
    for (const float p : majors)
        wantMajor.push_back(mirrored ? 1.0f - p : p);
    for (const float p : minors)
        wantMinor.push_back(mirrored ? 1.0f - p : p);
    for (const json& mark : report["marks"]) {
        const bool major = mark["group"].get<int>() % 2 == 0;
        EXPECT_LT(mark["innerOff"].get<double>(), 0.05);
        EXPECT_LT(mark["sideOff"].get<double>(), 0.05);
        EXPECT_NEAR(mark["across"].get<double>(), major ? 0.6 : 0.3, 1e-3);
        EXPECT_NEAR(mark["width"].get<double>(), major ? 0.3 : 0.15, 1e-6);
        (major ? gotMajor : gotMinor).push_back(mark["along"].get<float>());
    }
    for (auto* list : { &wantMajor, &wantMinor, &gotMajor, &gotMinor })
        std::sort(list->begin(), list->end());
    ASSERT_EQ(gotMajor.size(), wantMajor.size());
    ASSERT_EQ(gotMinor.size(), wantMinor.size());
    for (size_t i = 0; i < gotMajor.size(); ++i)
        EXPECT_NEAR(gotMajor[i], wantMajor[i], 3e-5f) << i;
    for (size_t i = 0; i < gotMinor.size(); ++i)
        EXPECT_NEAR(gotMinor[i], wantMinor[i], 3e-5f) << i;
}

std::vector<std::string> textsOf(const json& report)
{
    std::vector<std::string> out;
    for (const json& t : report["texts"])
        out.push_back(t["text"].get<std::string>());
    return out;
}

TEST_F(SvgFileTest, MetricAndFeetRingsExportToTheStick)
{
    struct Case {
        gen::LenUnit unit;
        const char* name;
        float close;
    };
    for (const Case c : { Case { gen::LenUnit::Meter, "M05", 0.5f }, Case { gen::LenUnit::Feet, "F26", 0.762f } }) {
        SCOPED_TRACE(c.name);
        setRing(gen::Axis::Focus, c.unit, { { 0.0f, 0.0f }, { 0.4f, 1.0f / (c.close * 3.0f) }, { 1.0f, 1.0f / c.close } });
        open(1);
        exportRing(c.name);
        ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
        const std::string file = exported(std::string(c.name) + ".svg");
        ASSERT_TRUE(fs::exists(file)) << program->log();
        EXPECT_TRUE(hiddenExports().empty());
        int rc = 0;
        run("xmllint --noout '" + file + "' 2>&1", &rc);
        EXPECT_EQ(rc, 0);
        const std::string render = run("rsvg-convert -o '" + (root().folder() + "/render.png") + "' '" + file + "' 2>&1", &rc);
        EXPECT_EQ(rc, 0) << render;

        const json report = check(file, false);
        const std::vector<float> major = listed(true);
        const std::vector<float> minor = listed(false);
        expectMarks(report, major, minor, false);
        EXPECT_TRUE(report["removed"].get<bool>());
        EXPECT_FLOAT_EQ(gui.LastCommandProgress, float(major.size() + minor.size() - 1));

        // Rulers: 101 millimetre lines and 31 tenth-inch lines, long and thick at the tens.
        ASSERT_EQ(report["rulers"]["cm"].size(), 101u);
        ASSERT_EQ(report["rulers"]["in"].size(), 31u);
        for (const char* unit : { "cm", "in" }) {
            const json& lines = report["rulers"][unit];
            const float pitch = std::string(unit) == "cm" ? 1.0f : 2.54f;
            for (size_t i = 0; i < lines.size(); ++i) {
                const float length = i % 10 == 0 ? 10.0f : i % 5 == 0 ? 5.0f : 2.5f;
                const float width = i % 10 == 0 ? 0.2f : i % 5 == 0 ? 0.2f : 0.1f; // "%.1f" of 0.15
                EXPECT_NEAR(lines[i]["y"].get<float>(), 50.0f + pitch * float(i), 0.01f) << unit << i;
                EXPECT_NEAR(lines[i]["length"].get<float>(), length, 0.01f) << unit << i;
                EXPECT_NEAR(lines[i]["width"].get<float>(), width, 1e-6f) << unit << i;
            }
        }
        const std::vector<std::string> texts = textsOf(report);
        for (const char* label : { "0cm", "5cm", "10cm", "0in", "3in", "Make sure the above rulers are correct!",
                                   "This document can be edited with the", "SVG editor Inkscape." })
            EXPECT_THAT(texts, ::testing::Contains(label));
        // The notes below the rulers stay on the 210 mm sheet.
        const std::string peers = fs::path(RINGSCALE_PEER).parent_path().string();
        const std::string ink = run(std::string(PYTHON3) + " " + peers + "/pageink.py '" + file + "' 162-190", &rc);
        ASSERT_EQ(rc, 0) << ink;
        const json reach = json::parse(ink)["162-190"];
        ASSERT_TRUE(reach.is_number()) << ink;
        EXPECT_LT(reach.get<float>(), 205.0f) << ink;
        EXPECT_THAT(texts, ::testing::Not(::testing::Contains("11cm")));
        EXPECT_THAT(texts, ::testing::Contains(c.name));
        if (c.unit == gen::LenUnit::Feet) {
            // The inches beside the feet, smaller and lower.
            bool inches = false;
            for (const json& t : report["texts"])
                inches = inches || (t["text"] == "6" && t["size"] == "2.800000mm" && t["anchor"] == "start");
            EXPECT_TRUE(inches);
        } else {
            EXPECT_THAT(texts, ::testing::Contains(".5"));
        }
    }
}

TEST_F(SvgFileTest, HandAndKnobDirectionPickTheTemplateAndTheMirroring)
{
    setRing(gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 3000.0f }, { 0.8f, 10000.0f } }, gen::LogLin::Lin);
    open(2);
    const std::vector<float> major = listed(true);
    const std::vector<float> minor = listed(false);
    struct Case {
        bool leftHand;
        gen::RingDir knob;
        bool reverse;
    };
    for (const Case c : { Case { false, gen::RingDir::Standard, false }, Case { true, gen::RingDir::Standard, true },
                          Case { false, gen::RingDir::Reversed, true }, Case { true, gen::RingDir::Reversed, false } }) {
        SCOPED_TRACE(std::to_string(c.leftHand) + " " + std::to_string(int(c.knob)));
        set(planner.RingProgrammingLeftHandMode, gen::VarRingProgrammingLeftHandModeChanged, c.leftHand);
        set(planner.RingProgrammingKnobDirection, gen::VarRingProgrammingKnobDirectionChanged, c.knob);
        settle();
        fs::remove(exported("T.svg"));
        exportRing("T");
        ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
        // Read against the template it must have used; mirrored exactly when it is the reverse one.
        const json report = check(exported("T.svg"), c.reverse);
        expectMarks(report, major, minor, c.reverse);
        for (const json& t : report["texts"]) {
            if (t["text"] == "2.8" || t["text"] == "T") {
                EXPECT_EQ(t["rotate"], c.leftHand ? "rotate(180.000000)" : "rotate(0.000000)");
            }
        }
    }
}

TEST_F(SvgFileTest, AReversedKnobsRingIsPrintedWithInfinityAtTheBottomAsItsPageAndHeaderSay)
{
    // A metric focus ring from infinity to 0.5 m whose knob turns the other way.
    setRing(gen::Axis::Focus, gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 0.4f, 1.0f }, { 1.0f, 2.0f } });
    set(planner.RingProgrammingKnobDirection, gen::VarRingProgrammingKnobDirectionChanged, gen::RingDir::Reversed);
    open(1);
    const std::vector<float> major = listed(true);
    const std::vector<float> minor = listed(false);
    exportRing("REV");
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
    const std::string file = exported("REV.svg");

    // Read against the paper's own geometry (the normal template, infinity's end at the top):
    // every mark mirrored, so the ring's infinity, position 0, lies at the bottom end, as the
    // section page draws a reversed ring.
    const json report = check(file, false);
    expectMarks(report, major, minor, true);
    double top = 1.0, bottom = 0.0;
    for (const json& mark : report["marks"]) {
        top = std::min(top, mark["along"].get<double>());
        bottom = std::max(bottom, mark["along"].get<double>());
    }
    ASSERT_FALSE(major.empty());
    EXPECT_FLOAT_EQ(*std::min_element(major.begin(), major.end()), 0.0f);
    EXPECT_NEAR(bottom, 1.0, 1e-4);
    EXPECT_GT(top, 0.0);
    // The file says the same of itself.
    std::ifstream in(file);
    const std::string svg { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    EXPECT_THAT(svg, ::testing::HasSubstr("infinity at the bottom"));
}

// New rings printed with the label settings the settings manager starts with, on paper as a reader
// sees it (tests/peers/ringprint.py renders each label and the lines apart): no label meets a line,
// and the cut leaves every label whole, the ends' too.
TEST_F(SvgFileTest, APrintWithTheFirstSettingsReadsCleanToBothEnds)
{
    gen::MemPersistent first {};
    ASSERT_TRUE(gen::writeDefaultImage(gen::BlockTraits<gen::MemPersistent>::memoryIndex, &first));
    persistent.SvgExportMajorLineLength = first.SvgExportMajorLineLength;
    persistent.SvgExportMajorLineThickness = first.SvgExportMajorLineThickness;
    persistent.SvgExportMajorValuePosX = first.SvgExportMajorValuePosX;
    persistent.SvgExportMajorValuePosY = first.SvgExportMajorValuePosY;
    persistent.SvgExportMinorLineLength = first.SvgExportMinorLineLength;
    persistent.SvgExportMinorLineThickness = first.SvgExportMinorLineThickness;
    struct Case {
        const char* name;
        gen::Axis axis;
        gen::LenUnit unit;
        std::vector<Point> points;
        bool leftHand;
        gen::RingDir knob;
    };
    // A new focus ring runs from infinity to 0.5 m or 2 ft, a new iris ring from T1.8 to T22.
    const std::vector<Point> metres { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
    const Case cases[] = {
        { "metres", gen::Axis::Focus, gen::LenUnit::Meter, metres, false, gen::RingDir::Standard },
        { "feet", gen::Axis::Focus, gen::LenUnit::Feet, { { 0.0f, 0.0f }, { 1.0f, 1.0f / 0.6096f } }, false,
          gen::RingDir::Standard },
        { "left hand", gen::Axis::Focus, gen::LenUnit::Meter, metres, true, gen::RingDir::Standard },
        { "reversed knob", gen::Axis::Focus, gen::LenUnit::Meter, metres, false, gen::RingDir::Reversed },
        { "iris", gen::Axis::Iris, gen::LenUnit::Meter, { { 0.0f, 2725.0f }, { 1.0f, 10000.0f } }, false,
          gen::RingDir::Standard },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRing(c.axis, c.unit, c.points, c.axis == gen::Axis::Iris ? gen::LogLin::Lin : gen::LogLin::Log);
        set(planner.RingProgrammingLeftHandMode, gen::VarRingProgrammingLeftHandModeChanged, c.leftHand);
        set(planner.RingProgrammingKnobDirection, gen::VarRingProgrammingKnobDirectionChanged, c.knob);
        open(0);
        exportRing("R");
        ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
        const bool reverse = c.leftHand != (c.knob == gen::RingDir::Reversed);
        int rc = 0;
        const std::string out = run(std::string(PYTHON3) + " " + RINGPRINT_PEER + " '" + exported("R.svg") + "' '"
                                        + SCALE_PLANNER_TEMPLATES
                                        + (reverse ? "/custom-ring-template-reverse.svg'" : "/custom-ring-template.svg'"),
                                    &rc);
        ASSERT_EQ(rc, 0) << out;
        const json report = json::parse(out);
        EXPECT_TRUE(report["met"].empty()) << report["met"].dump();
        EXPECT_TRUE(report["cut"].empty()) << report["cut"].dump();
        // Both ends are labelled.
        const std::vector<std::string> texts = textsOf(check(exported("R.svg"), reverse));
        for (const char* end : c.axis == gen::Axis::Iris ? std::vector<const char*> { "1.8", "22" }
                               : c.unit == gen::LenUnit::Feet ? std::vector<const char*> { "\u221e", "2" }
                                                              : std::vector<const char*> { "\u221e", ".5" })
            EXPECT_THAT(texts, ::testing::Contains(end));
        fs::remove(exported("R.svg"));
    }
}

TEST_F(SvgFileTest, RingNamesBecomeSafeFileNamesAndPlainTexts)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Feet, { { 0.0f, 0.0f }, { 1.0f, 1.0f / 0.762f } });
    open(0);
    exportRing("2'6\"");
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
    EXPECT_TRUE(fs::exists(exported("2'6''.svg")));

    exportRing("A&<B");
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
    int rc = 0;
    run("xmllint --noout '" + exported("A&<B.svg") + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_THAT(textsOf(check(exported("A&<B.svg"), false)), ::testing::Contains("A&<B"));

    // A name that would leave the folder is refused, and the failure names the path.
    exportRing("../x");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_THAT(text(gui.LastCommandResultText), ::testing::HasSubstr("Invalid ring name"));
    EXPECT_FALSE(fs::exists(exported("../x.svg")));
}

// What the stick holds never makes the print write a file of the unit: neither a link under
// the name of the print's temporary file nor a ring folder that is a link.
TEST_F(SvgFileTest, ThePrintWritesOnTheStickOnly)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 1.0f, 2.0f } });
    open(0);
    // A lens file: no program of the test writes it (the settings manager saves its settings
    // file whenever a setting changes).
    const std::string unitFile = root().path("/home/root/LENSES/Own.tab");
    const std::string before = "the unit's own lens file";
    fs::create_directories(fs::path(unitFile).parent_path());
    testsupport::writeFile(unitFile, before);
    fs::create_directories(exported(""));
    fs::create_symlink(unitFile, exported(".Plant.svg.part"));
    exportRing("Plant");
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
    EXPECT_EQ(testsupport::readFile(unitFile), before);
    EXPECT_FALSE(fs::is_symlink(exported("Plant.svg")));
    EXPECT_EQ(hiddenExports(), std::vector<std::string> {});

    // The stick's ring folder a link to the unit's own.
    const std::string unitRings = root().path("/home/root/RINGS/");
    fs::remove_all(exported(""));
    fs::create_symlink(unitRings, exported("").substr(0, exported("").size() - 1));
    exportRing("Redir");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_THAT(text(gui.LastCommandResultText), ::testing::HasSubstr("Ring folder leads off the USB drive"));
    EXPECT_FALSE(fs::exists(unitRings + "Redir.svg"));
}

// Each folder on the way to the ring folder a link to one of the unit's, and the ring folder
// swapped for one while prints run: no print is ever written off the stick.
TEST_F(SvgFileTest, APrintIsWrittenOnTheStickOnlyWhereverItsFoldersLead)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 1.0f, 2.0f } });
    open(0);
    const fs::path unit = root().path("/home/root/RINGS");
    const fs::path stick = root().path("/media/usb");
    const std::string product = text(persistent.ProductName);
    fs::create_directories(unit);
    for (const std::string& linked : { std::string("KOVA"), "KOVA/" + product, "KOVA/" + product + "/RINGS" }) {
        SCOPED_TRACE(linked);
        fs::remove_all(stick / "KOVA");
        fs::create_directories((stick / linked).parent_path());
        fs::create_directory_symlink(unit, stick / linked);
        exportRing("Linked");
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_THAT(text(gui.LastCommandResultText), ::testing::HasSubstr("Ring folder leads off the USB drive"));
        EXPECT_TRUE(fs::is_empty(unit));
    }

    fs::remove_all(stick / "KOVA");
    const fs::path folder = exported("").substr(0, exported("").size() - 1);
    fs::create_directories(folder);
    const fs::path spare = folder.parent_path() / ".spare";
    fs::create_directory_symlink(unit, spare);
    int written = 0;
    {
        const testsupport::NameSwapper swapper(folder, spare);
        for (int round = 0; round < 40; ++round) {
            exportRing("Swapped" + std::to_string(round));
            written += gui.LastCommandResult == gen::CommandResult::Success;
            ASSERT_TRUE(fs::is_empty(unit)) << "round " << round;
        }
    }
    EXPECT_GT(written, 0);
}

TEST_F(SvgFileTest, FailuresAreReportedAndTheRequestTakenBack)
{
    setRing(gen::Axis::Focus, gen::LenUnit::Meter, { { 0.0f, 0.0f }, { 1.0f, 2.0f } });
    open(0);
    media.UsbState = gen::UsbState::NotConnected;
    exportRing("NoUsb");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Can't export without USB drive");
    // In the language of the unit.
    persistent.Language = gen::Language::German;
    exportRing("NoUsb");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Export ohne USB-Laufwerk nicht möglich");
    persistent.Language = gen::Language::English;
    EXPECT_FALSE(fs::exists(exported("NoUsb.svg")));

    media.UsbState = gen::UsbState::Connected;
    fs::remove(root().path("/usr/share/custom-ring-template.svg"));
    exportRing("NoTpl");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Could not export the ring:\nRead or write error");
    EXPECT_THAT(program->log(), ::testing::HasSubstr("custom-ring-template.svg not found"));
    EXPECT_FALSE(fs::exists(exported("NoTpl.svg")));
    EXPECT_TRUE(hiddenExports().empty());
    EXPECT_THAT(program->log(), ::testing::HasSubstr("Couldn't export " + exported("NoTpl.svg")));
}

} // namespace
} // namespace sptest
