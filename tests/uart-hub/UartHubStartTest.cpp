// uart-hub without its line, and the pieces that need none: the lens values as texts, the
// marks of a lens table and the write budget of a pass. No pty is needed, so these run in
// every build.

#include "OverlayTexts.h"
#include "UartHub.h"
#include "UartHubWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace hubtest {
namespace {

class WithoutLine : public UartHubWorld {};

TEST_F(WithoutLine, TheProgramSwitchesTheModuleOnWaitsForThePortAndEndsWell)
{
    const auto started = std::chrono::steady_clock::now();
    startProgram();
    EXPECT_EQ(program->wait(), 0) << log();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900)) << "the opener's span is 5 s";
    EXPECT_NE(log().find("Connected after"), std::string::npos) << log();
    EXPECT_NE(log().find("permanently failed"), std::string::npos) << log();
    // Off at the request, on before the wait for the port, off again before the release.
    EXPECT_EQ(gpio("12.log"), "0\n1\n0\n");
    EXPECT_EQ(gpio("12"), "") << "the released line's value file goes";
}

TEST_F(WithoutLine, AMissingGpioChipEndsTheStartUp)
{
    std::filesystem::remove_all(root().path("/dev/gpiochip5"));
    startProgram();
    EXPECT_NE(program->wait(), 0) << log();
    EXPECT_NE(log().find("request moduleEn"), std::string::npos) << log();
}

TEST(OverlayTexts, DistancesFocalLengthsAndStops)
{
    using namespace overlaytexts;
    const std::string infinity = "\xE2\x88\x9E";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // The range is chosen before rounding.
        { metricDistance(9.996f), "10.00" },
        { metricDistance(99.96f), "100.0" },
        { metricDistance(123.4f), "123m" },
        { metricDistance(0.0f), "0.00" },
        { metricDistance(10.0f), "10.0" },
        { metricDistance(100.0f), "100m" },
        { metricDistance(-1.0f), infinity },
        { imperialDistance(1.68f, 5, 6.4f), "5'6" },
        { imperialDistance(-1.0f, 5, 6.4f), infinity },
        { focalLength(35.0f), "35.0mm" },
        { focalLength(99.9f), "99.9mm" },
        { focalLength(135.0f), "135mm" },
        { tStop(4.5f, 10), "T 2.8 5/10" },
        { tStop(2.0f, 3), "T 1.4 0/3" },
        // A negative value other than the closed-iris codes has no text.
        { tStop(-0.5f, 10), "T " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

struct Mark {
    float position;
    std::string primary;
    bool line;
    bool operator==(const Mark&) const = default;
};

void PrintTo(const Mark& m, std::ostream* out)
{
    *out << m.primary << "@" << m.position << (m.line ? "|" : "");
}

std::vector<Mark> marksOf(const gen::LensTable& table, bool oddOnly, bool* done = nullptr)
{
    std::vector<Mark> marks;
    const bool result = overlaytexts::forEachMark(table, oddOnly, [&](const Ui::Scale::ItemData& item) {
        marks.push_back({ item.value, std::string(item.primaryText), item.hasTick });
    });
    if (done)
        *done = result;
    return marks;
}

TEST(OverlayTexts, TheMarksOfALensTable)
{
    static gen::LensTable table;
    writeTable(table, true);
    table.LensTableValueList[2].TableEntryFlags = 1; // a line, but not on the overlay
    table.LensTableValueList[3].TableEntryFlags = 2; // on the overlay, without its line
    EXPECT_THAT(marksOf(table, false), testing::ElementsAre(Mark { 0.0f, "e0", true }, Mark { 0.25f, "e1", true },
                                                            Mark { 0.75f, "e3", false }, Mark { 1.0f, "e4", true }));
    EXPECT_THAT(marksOf(table, true), testing::ElementsAre(Mark { 0.25f, "e1", true }, Mark { 0.75f, "e3", false }));

    // Outside the bounds: below 0 and above 1, unclamped.
    table.LensTableLowerBound = 1000;
    table.LensTableUpperBound = 3000;
    EXPECT_EQ(marksOf(table, false).front().position, -0.5f);
    EXPECT_EQ(marksOf(table, false).back().position, 1.5f);

    bool done = false;
    table.LensTableUpperBound = 1000;
    EXPECT_TRUE(marksOf(table, false, &done).empty()) << "equal bounds give no marks";
    EXPECT_FALSE(done);

    writeTable(table, false);
    EXPECT_TRUE(marksOf(table, false, &done).empty());
    EXPECT_TRUE(done) << "an inactive table is no fault";
    writeTable(table, true);
    table.LensTableValueListSize = 1000;
    EXPECT_EQ(marksOf(table, false).size(), 5u) << "no more than 256 entries are looked at";
}

TEST(UartHubBudget, TheRoomLessWhatIsQueued)
{
    EXPECT_EQ(UartHub::writeBudget(0), 4096u) << "an idle line takes a whole packet";
    EXPECT_EQ(UartHub::writeBudget(-1), 4096u) << "a failed query counts as nothing queued";
    EXPECT_EQ(UartHub::writeBudget(96), 4000u);
    EXPECT_EQ(UartHub::writeBudget(4096), 0u);
    EXPECT_EQ(UartHub::writeBudget(10000), 0u);
}

} // namespace
} // namespace hubtest
