// The distance-measure protocol in the test world (real blocks, the real broker): the device's
// messages land in the Vxj variables, a scan frame is published whole once the next one
// begins, the points go stale 500 ms after the last coordinates (on an injected clock), and
// the two commands come out byte for byte.

#include "Calculations.h"
#include "DistanceMeasureProtocol.h"
#include "World.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<unsigned char>;

struct Sent {
    unsigned message;
    Bytes data;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << std::hex << sent.message << ":";
    for (unsigned char byte : sent.data)
        *out << " " << unsigned(byte);
}

// A point as the device sends it: x signed, y unsigned, both in millimetres, low byte first.
Bytes point(int xMillimetres, unsigned yMillimetres)
{
    const auto x = uint16_t(int16_t(xMillimetres));
    return { uint8_t(x & 0xFF), uint8_t(x >> 8), uint8_t(yMillimetres & 0xFF), uint8_t(yMillimetres >> 8) };
}

Bytes coordinates(int frame, int part, std::initializer_list<Bytes> points)
{
    Bytes message { uint8_t(frame << 4 | part) };
    for (const Bytes& p : points)
        message.insert(message.end(), p.begin(), p.end());
    return message;
}

class DistanceMeasureTest : public testsupport::WorldTest {
protected:
    void SetUp() override
    {
        // The metric focus scale: infinity at 0 counts, 250 mm at 60000, linear in the
        // reciprocal, so a distance d lies at 0.25 m / d of the travel.
        gen::LensTable& table = lens.LensTableFocusMeter;
        table.TableActive = 1;
        table.LensTableUpperBound = 60000;
        table.LensTableValueListSize = 2;
        table.LensTableValueList[0] = { 4, 0, 0.0f, {}, {}, {}, 0.0f };
        table.LensTableValueList[1] = { 4, 60000, 0.004f, {}, {}, {}, 0.004f };
    }
    bool receive(unsigned word, const Bytes& data) { return protocol.receive(word, data.data(), unsigned(data.size())); }
    std::vector<gen::VxjCoordinates> shownPoints() const
    {
        return { distance.VxjCoordinatesList, distance.VxjCoordinatesList + distance.VxjCoordinatesListSize };
    }

    gen::MemDistanceMeasure& distance { mem<gen::MemDistanceMeasure>() };
    gen::MemLens& lens { mem<gen::MemLens>() };

    std::vector<Sent> sent;
    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    DistanceMeasureProtocol protocol {
        [this](unsigned message, const unsigned char* data, unsigned char length) {
            sent.push_back({ message, Bytes(data, data + length) });
        },
        blocks(), [this] { return now; }
    };
};

MATCHER_P(IsPoint, expected, "")
{
    *result_listener << "{" << arg.VxjValid << ", " << arg.VxjX << ", " << arg.VxjY << ", " << arg.VxjXNormalized
                     << ", " << arg.VxjYNormalized << "}";
    const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-4f; };
    return arg.VxjValid == expected.VxjValid && near(arg.VxjX, expected.VxjX) && near(arg.VxjY, expected.VxjY) &&
           near(arg.VxjXNormalized, expected.VxjXNormalized) && near(arg.VxjYNormalized, expected.VxjYNormalized);
}

// ---- Commands --------------------------------------------------------------------------------

TEST_F(DistanceMeasureTest, TheControlByteCarriesModeAndLightSource)
{
    const std::function<void()> steps[] = {
        [&] { protocol.setMode(true); },  [&] { protocol.setLaser(true); }, [&] { protocol.setLaser(false); },
        [&] { protocol.setMode(false); }, [&] { protocol.sendControl(); },  [&] { protocol.setLaser(true); },
    };
    for (const auto& step : steps)
        step();
    EXPECT_THAT(sent, ElementsAre(Sent { 0x36A, { 0x80 } }, Sent { 0x36A, { 0x80 } }, Sent { 0x36A, { 0x81 } },
                                  Sent { 0x36A, { 0x01 } }, Sent { 0x36A, { 0x01 } }, Sent { 0x36A, { 0x00 } }));
}

struct RangeCase {
    const char* name;
    float nearPosition;
    float farPosition;
    Bytes data; // empty: nothing goes out
};

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FocusRangeTest : public DistanceMeasureTest, public testing::WithParamInterface<RangeCase> {};

// The range goes out as the reciprocals of the scale's values a hundredth outside the
// positions: far first, then near, each low byte first.
TEST_P(FocusRangeTest, TheRangeGoesOutAsReciprocalsOfTheScale)
{
    const RangeCase& c = GetParam();
    protocol.sendFocusRange(c.nearPosition, c.farPosition);
    if (c.data.empty())
        EXPECT_THAT(sent, IsEmpty());
    else
        EXPECT_THAT(sent, ElementsAre(Sent { 0x36B, c.data }));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FocusRangeTest,
    testing::Values(
        // 0.49 of the travel is 510 mm, 0.21 is 1190 mm.
        RangeCase { "Middle", 0.5f, 0.2f, { 1190 & 0xFF, 1190 >> 8, 510 & 0xFF, 510 >> 8 } },
        // 1.01 of the travel is 247 mm; -0.01 lies beyond infinity and is sent as the largest.
        RangeCase { "WholeTravel", 0.0f, 1.0f, { 247, 0, 0xFF, 0xFF } },
        // 0.01 is infinity itself: the scale gives no distance there.
        RangeCase { "NearAtInfinity", 0.01f, 0.5f, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistanceMeasureTest, NoFocusRangeWithoutAnActiveMetricScale)
{
    lens.LensTableFocusMeter.TableActive = 0;
    protocol.sendFocusRange(0.5f, 0.2f);
    EXPECT_THAT(sent, IsEmpty());
}

// ---- Distances -------------------------------------------------------------------------------

struct MessageCase {
    const char* name;
    unsigned word;
    Bytes data;
    bool handled;
    std::function<void(const gen::MemDistanceMeasure&)> check;
    std::vector<uint32_t> posted;
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageTest : public DistanceMeasureTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, TheDevicesMessagesLandInTheSharedVariables)
{
    const MessageCase& c = GetParam();
    distance.VxjNrOfIntervals = 99;
    EXPECT_EQ(receive(c.word, c.data), c.handled);
    c.check(distance);
    EXPECT_THAT(publishedIds(), ElementsAreArray(c.posted));
}

const auto untouched = [](const gen::MemDistanceMeasure& d) {
    EXPECT_EQ(d.VxjNrOfIntervals, 99);
    EXPECT_EQ(d.VxjNearDistance, 0.0f);
    EXPECT_EQ(d.VxjDataPointIndex, 0);
    EXPECT_EQ(d.VxjMeasuredDistance, 0.0f);
};

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    testing::Values(
        MessageCase { "InfoPackage", 0x8D40, { 1, 12, 0xF4, 0x01, 0x10, 0x27 }, true,
                      [](const auto& d) {
                          EXPECT_EQ(d.VxjNrOfIntervals, 12);
                          EXPECT_FLOAT_EQ(d.VxjNearDistance, 0.5f);
                          EXPECT_FLOAT_EQ(d.VxjFarDistance, 10.0f);
                      },
                      { gen::VarVxjNrOfIntervalsChanged, gen::VarVxjNearDistanceChanged,
                        gen::VarVxjFarDistanceChanged } },
        // The low five bits of the word are a length or part number.
        MessageCase { "InfoPackageWithLengthBits", 0x8D46, { 1, 12, 0xF4, 0x01, 0x10, 0x27 }, true,
                      [](const auto& d) { EXPECT_EQ(d.VxjNrOfIntervals, 12); },
                      { gen::VarVxjNrOfIntervalsChanged, gen::VarVxjNearDistanceChanged,
                        gen::VarVxjFarDistanceChanged } },
        MessageCase { "InfoPackageOfAnotherKind", 0x8D40, { 2, 12, 0xF4, 0x01, 0x10, 0x27 }, true, untouched, {} },
        MessageCase { "InfoPackageTooShort", 0x8D40, { 1, 12, 0xF4, 0x01, 0x10 }, true, untouched, {} },
        MessageCase { "Amplitude", 0x8D60, { 7, 200 }, true,
                      [](const auto& d) {
                          EXPECT_EQ(d.VxjDataPointIndex, 7);
                          EXPECT_EQ(d.VxjDataPointValue, 200);
                      },
                      { gen::VarVxjDataPointIndexChanged, gen::VarVxjDataPointValueChanged } },
        MessageCase { "AmplitudeEmpty", 0x8D60, {}, true, untouched, {} },
        // 500 mm lies in the middle of the scale.
        MessageCase { "MeasuredDistance", 0x8DE0, { 0xF4, 0x01 }, true,
                      [](const auto& d) { EXPECT_NEAR(d.VxjMeasuredDistance, 0.5f, 1e-4f); },
                      { gen::VarVxjMeasuredDistanceChanged } },
        // 0 mm: no target, so no distance, not the near end of the scale.
        MessageCase { "MeasuredDistanceNoTarget", 0x8DE0, { 0x00, 0x00 }, true,
                      [](const auto& d) { EXPECT_TRUE(std::isnan(d.VxjMeasuredDistance)) << d.VxjMeasuredDistance; },
                      { gen::VarVxjMeasuredDistanceChanged } },
        MessageCase { "MeasuredDistanceTooShort", 0x8DE0, { 0xF4 }, true, untouched, {} },
        MessageCase { "NotTheDevices", 0x8E00, { 1, 12, 0xF4, 0x01, 0x10, 0x27 }, false, untouched, {} },
        MessageCase { "ACommandOfTheUnit", 0x6D40, { 0x80 }, false, untouched, {} }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Scan points -----------------------------------------------------------------------------

TEST_F(DistanceMeasureTest, AFrameIsPublishedWholeWhenTheNextOneBegins)
{
    // x -1.5 m, y 2 m: x halved, y at a quarter metre over 2 m of the scale.
    const gen::VxjCoordinates a { 1, -1.5f, 2.0f, -0.75f, 0.125f };
    const gen::VxjCoordinates b { 1, 0.25f, 0.5f, 0.125f, 0.5f };
    const gen::VxjCoordinates c { 1, 3.0f, 1.0f, 1.5f, 0.25f };
    EXPECT_TRUE(receive(0x8D80, coordinates(1, 0, { point(-1500, 2000), point(250, 500) })));
    EXPECT_TRUE(receive(0x8D80, coordinates(1, 1, { point(3000, 1000) })));
    EXPECT_THAT(shownPoints(), IsEmpty());
    EXPECT_THAT(publishedIds(), IsEmpty());

    receive(0x8D80, coordinates(2, 0, { point(250, 500) }));
    EXPECT_THAT(shownPoints(), ElementsAre(IsPoint(a), IsPoint(b), IsPoint(c)));
    EXPECT_THAT(publishedIds(), ElementsAre(gen::VarVxjCoordinatesListSizeChanged, gen::VarVxjCoordinatesListChanged));

    receive(0x8D80, coordinates(3, 0, { point(0, 1000) }));
    EXPECT_THAT(shownPoints(), ElementsAre(IsPoint(b)));
}

TEST_F(DistanceMeasureTest, OnlyWholePointsAreRead)
{
    Bytes fivePlusThree = coordinates(1, 0, { point(100, 1000) });
    EXPECT_EQ(fivePlusThree.size(), 5u);
    fivePlusThree.insert(fivePlusThree.end(), { 0x11, 0x22, 0x33 });
    receive(0x8D80, fivePlusThree);
    receive(0x8D80, coordinates(1, 1, { point(200, 1000) }));
    // A single byte is not even a frame change.
    receive(0x8D80, { 0x30 });
    receive(0x8D80, coordinates(2, 0, { point(0, 1000) }));
    ASSERT_EQ(distance.VxjCoordinatesListSize, 2);
    EXPECT_FLOAT_EQ(distance.VxjCoordinatesList[0].VxjX, 0.1f);
    EXPECT_FLOAT_EQ(distance.VxjCoordinatesList[1].VxjX, 0.2f);
}

TEST_F(DistanceMeasureTest, AFrameKeepsItsFirst128Points)
{
    // 33 messages of four points each: 132 points in one frame.
    for (int m = 0; m < 33; ++m) {
        Bytes message { 0x10 };
        for (int i = 0; i < 4; ++i) {
            const Bytes p = point(4 * m + i, 1000);
            message.insert(message.end(), p.begin(), p.end());
        }
        receive(0x8D80, message);
    }
    receive(0x8D80, coordinates(2, 0, { point(0, 1000) }));
    ASSERT_EQ(distance.VxjCoordinatesListSize, 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_FLOAT_EQ(distance.VxjCoordinatesList[i].VxjX, float(i) * 0.001f) << i;
    // What comes after the list is still its own.
    EXPECT_EQ(distance.VxjMeasuredDistance, 0.0f);
}

TEST_F(DistanceMeasureTest, PointsGoStaleHalfASecondAfterTheLastCoordinates)
{
    receive(0x8D80, coordinates(1, 0, { point(100, 1000), point(200, 1000) }));
    receive(0x8D80, coordinates(2, 0, { point(300, 1000) }));
    ASSERT_EQ(distance.VxjCoordinatesListSize, 2);
    publishedIds();

    now += 400ms;
    // Even a message without points keeps them fresh.
    receive(0x8D80, { 0x20 });
    now += 500ms;
    protocol.checkTimeout();
    EXPECT_EQ(distance.VxjCoordinatesList[1].VxjValid, 1);
    EXPECT_THAT(publishedIds(), IsEmpty());

    now += 1ms;
    protocol.checkTimeout();
    const gen::VxjCoordinates none {};
    for (const gen::VxjCoordinates& shown : distance.VxjCoordinatesList)
        EXPECT_THAT(shown, IsPoint(none));
    EXPECT_EQ(distance.VxjCoordinatesListSize, 2);
    EXPECT_THAT(publishedIds(), ElementsAre(gen::VarVxjCoordinatesListChanged));

    // Cleared once: later checks post nothing.
    now += 10s;
    protocol.checkTimeout();
    EXPECT_THAT(publishedIds(), IsEmpty());
}

TEST_F(DistanceMeasureTest, NothingGoesStaleBeforeTheFirstCoordinates)
{
    distance.VxjCoordinatesList[0].VxjValid = 1;
    now += 1h;
    protocol.checkTimeout();
    EXPECT_EQ(distance.VxjCoordinatesList[0].VxjValid, 1);
    EXPECT_THAT(publishedIds(), Not(Contains(gen::VarVxjCoordinatesListChanged)));
}

} // namespace
