// The bus wrapper's device queries and requests: they answer with the frames that follow,
// guarded values go out with their complement, replies are kept per device, and a drive reset
// drops the soft limits.

#include "VLinkWrapperFixture.h"

#include <string>

namespace {

using namespace wrappertest;

struct QueryCase {
    const char* name;
    uint8_t type;
    uint16_t code;
    int (VLinkWrapper::*query)(int&, uint16_t, uint8_t);
};

class VLinkQueryTest : public VLinkWrapperTest, public testing::WithParamInterface<QueryCase> {};

// The loop cannot wait for an answer: the first call sends the query and reports it pending,
// the answer comes in with the frames that follow, and the next call reports it.
TEST_P(VLinkQueryTest, AQueryReportsItsAnswerOnlyOnceItArrived)
{
    const QueryCase& c = GetParam();
    peer::Motor modem;
    modem.answers[c.code] = 5;
    ASSERT_NO_FATAL_FAILURE(joinDevice(modem, c.type));

    int out = 99;
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, c.type), VLinkWrapper::RequestPending);
    EXPECT_EQ(out, -1);
    ticks(3);
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, c.type), 1);
    EXPECT_EQ(out, 5);

    // Not the device's kind, or no such device: failure at once.
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, 0x42), 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ((wrapper.*c.query)(out, 0x0999, c.type), 0);
    EXPECT_EQ(out, -1);
}

INSTANTIATE_TEST_SUITE_P(Queries, VLinkQueryTest,
                         testing::Values(QueryCase { "RadioRegion", 0xC2, 0x811, &VLinkWrapper::getRadioRegion },
                                         QueryCase { "OemVersion", 0xC1, 0x808, &VLinkWrapper::getOemVersion }),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests that change a device: sent once, reported once the device acknowledged them, and
// what the device acknowledged is kept for it.
struct RequestCase {
    const char* name;
    uint8_t type;
    int (VLinkWrapper::*request)(int, uint16_t, uint8_t);
    int value;
    uint16_t code;
    uint32_t sent;  // the value on the bus
    int (VLinkWrapper::*kept)(uint16_t, uint8_t);
    int keptAfter;  // -1: a value the device cannot hold is not kept
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkRequestTest : public VLinkWrapperTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(VLinkRequestTest, ARequestIsSentOnceAndReportedWhenAcknowledged)
{
    const RequestCase& c = GetParam();
    peer::Motor modem;
    ASSERT_NO_FATAL_FAILURE(joinDevice(modem, c.type));
    const auto sentToModem = [&] {
        return std::count_if(modem.executed.begin(), modem.executed.end(),
                             [&](const auto& e) { return e.code == c.code && e.value == c.sent; });
    };

    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, c.type), VLinkWrapper::RequestPending);
    ticks(3);
    EXPECT_EQ(sentToModem(), 1);
    EXPECT_EQ((wrapper.*c.kept)(0x0321, c.type), -1) << "nothing kept before the call that takes the reply";
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, c.type), 1);
    EXPECT_EQ((wrapper.*c.kept)(0x0321, c.type), c.keptAfter);
    ticks(3);
    EXPECT_EQ(sentToModem(), 1) << "the reporting call sends nothing";

    // The reply was taken: the next call asks again.
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, c.type), VLinkWrapper::RequestPending);
    ticks(3);
    EXPECT_EQ(sentToModem(), 2);

    // No such device, or not the device's kind: refused at once, nothing sent.
    modem.executed.clear();
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0999, c.type), 0);
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, 0x42), 0);
    ticks(3);
    EXPECT_EQ(sentToModem(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, VLinkRequestTest,
    testing::Values(RequestCase { "SetRadioRegion", 0xC2, &VLinkWrapper::setRadioRegion, 3, 0x810, 3,
                                  &VLinkWrapper::deviceRadioRegion, 3 },
                    RequestCase { "SetRadioRegionOutOfRange", 0xC1, &VLinkWrapper::setRadioRegion, 25, 0x810, 25,
                                  &VLinkWrapper::deviceRadioRegion, -1 },
                    RequestCase { "SetOemVersion", 0xC1, &VLinkWrapper::setOemVersion, 2, 0x81D, 0xFFFD0002,
                                  &VLinkWrapper::deviceOemVersion, 2 },
                    RequestCase { "SetOemVersionOutOfRange", 0xC1, &VLinkWrapper::setOemVersion, 3, 0x81D,
                                  0xFFFC0003, &VLinkWrapper::deviceOemVersion, -1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLinkWrapperTest, AGuardedValueGoesOutWithItsComplementAndReportsTheReply)
{
    peer::Motor modem;
    ASSERT_NO_FATAL_FAILURE(joinDevice(modem, 0x42));
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    ticks(3);
    ASSERT_FALSE(modem.executed.empty());
    const bool sent = std::any_of(modem.executed.begin(), modem.executed.end(),
                                  [](const auto& e) { return e.code == 0x801 && e.value == 0xFFF80007u; });
    EXPECT_TRUE(sent);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), 1);
    // A reply to one value does not answer a request of another.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    ticks(3);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0100, 0x0321, 0x42), VLinkWrapper::RequestPending);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0100, 0x0321, 0x42), VLinkWrapper::RequestPending)
        << "its own reply has not come yet";
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0999, 0x0999, 0x42), VLinkWrapper::RequestRefused);
}

// Two devices of one kind with different answers: each call reports its own device's reply.
TEST_F(VLinkWrapperTest, RepliesAreKeptPerDevice)
{
    peer::Motor first;
    first.identity = { 30, 0xC1, 0x0321 };
    first.capabilities = 0;
    first.answers[0x808] = 1;
    peer::Motor second;
    second.identity = { 31, 0xC1, 0x0322 };
    second.capabilities = 0;
    second.answers[0x808] = 2;
    onBus = { &first, &second };
    for (int i = 0; i < 100 && listedCount() < 2; ++i)
        tick();
    ASSERT_EQ(listedCount(), 2);

    int out = 99;
    EXPECT_EQ(wrapper.getOemVersion(out, 0x0321, 0xC1), VLinkWrapper::RequestPending);
    ticks(3);
    EXPECT_EQ(wrapper.getOemVersion(out, 0x0322, 0xC1), VLinkWrapper::RequestPending)
        << "the first device's reply is not the second's";
    EXPECT_EQ(out, -1);
    EXPECT_EQ(wrapper.getOemVersion(out, 0x0321, 0xC1), 1);
    EXPECT_EQ(out, 1);
    ticks(3);
    EXPECT_EQ(wrapper.getOemVersion(out, 0x0322, 0xC1), 1);
    EXPECT_EQ(out, 2);
}

// A drive reset drops a half-taken soft-limit capture on every present drive and aborts the
// knob-limit setting.
TEST_F(VLinkWrapperTest, ADriveResetClearsTheSoftLimitsOfThePresentDrives)
{
    discover();
    const auto captureAt = [&](peer::Motor& motor, VLinkDataTypes::Axis axis, uint16_t position) {
        motor.position = position;
        ticks(3);
        EXPECT_TRUE(wrapper.captureSoftLimit(axis));
    };
    captureAt(focus, VLinkDataTypes::Focus, 10000);
    captureAt(focus, VLinkDataTypes::Focus, 40000);
    ASSERT_TRUE(wrapper.isSoftLimitActive(VLinkDataTypes::Focus)) << "two points make soft limits";
    captureAt(iris, VLinkDataTypes::Iris, 10000);  // half a capture

    EXPECT_FALSE(wrapper.knobLimit().abort);
    wrapper.requestDriveReset();
    EXPECT_TRUE(wrapper.knobLimit().abort);
    captureAt(focus, VLinkDataTypes::Focus, 20000);
    EXPECT_FALSE(wrapper.isSoftLimitActive(VLinkDataTypes::Focus));
    EXPECT_EQ(wrapper.getLowerSoftLimit(VLinkDataTypes::Focus), wrapper.getLowerLimit(VLinkDataTypes::Focus));
    EXPECT_EQ(wrapper.getUpperSoftLimit(VLinkDataTypes::Focus), wrapper.getUpperLimit(VLinkDataTypes::Focus));

    // The iris's half capture is gone: its next two points start afresh.
    captureAt(iris, VLinkDataTypes::Iris, 40000);
    captureAt(iris, VLinkDataTypes::Iris, 40000);
    EXPECT_FALSE(wrapper.isSoftLimitActive(VLinkDataTypes::Iris));
    captureAt(iris, VLinkDataTypes::Iris, 10000);
    EXPECT_TRUE(wrapper.isSoftLimitActive(VLinkDataTypes::Iris));
}

} // namespace
