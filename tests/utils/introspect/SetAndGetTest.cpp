// Setting variables from the command line and reading them back, refused values, ramps.

#include "IntrospectHarness.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace introspecttest;

namespace {

// Writes variables through -s and checks the result from three sides: what -g prints in the same
// run, what the block holds afterwards, and which records a watching peer receives. Options run in
// the order given, so a -g behind a -s shows the new value. Event tests must read the peer's
// "ready" before they start the tool, or records could be posted before anyone listens. Refused
// values are checked by the bytes of the blocks, which SetUp has zeroed and the test must not have
// written itself.
class SetAndGet : public testing::Test {
protected:
    void SetUp() override { blocks().clear(); }

    // The blocks these tests write, as bytes.
    static bool untouched()
    {
        // Only these four blocks are looked at; a refused set on a variable of another block needs
        // that block added here.
        return allZero(blocks().get<gen::MemPersistent>()) && allZero(blocks().get<gen::MemGuiLocal>()) &&
            allZero(blocks().get<gen::MemMotors>()) && allZero(blocks().get<gen::MemLens>());
    }

private:
    template <typename Block>
    static bool allZero(const Block& block)
    {
        // Looking at bytes instead of fields takes in padding and neighbouring variables, so a
        // stray write next to the target is noticed as well.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
        return std::all_of(bytes, bytes + sizeof block, [](unsigned char b) { return b == 0; });
    }
};

TEST_F(SetAndGet, EveryTypeRoundTrips)
{
    struct Case {
        const char* set;
        const char* get;
        std::string out;
    };
    // The forms a value may take: an int in hexadecimal (0x1a is 26), a buffer in hex digits of
    // either case that reads back in lower case, and a record with or without quotes around names
    // and values. A plain text reads back without the quotes the listings put around it.
    const Case cases[] = {
        { "-sMemPersistent.CamWhiteBalanceCustomSet=0x1a", "-gMemPersistent.CamWhiteBalanceCustomSet", "26" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=-5", "-gMemPersistent.CamWhiteBalanceCustomSet", "-5" },
        { "-sMemPersistent.CircleofConfusion=0.025", "-gMemPersistent.CircleofConfusion", "0.025000" },
        { "-sMemPersistent.StealthMode=true", "-gMemPersistent.StealthMode", "true" },
        { "-sMemPersistent.ProductName=JQ6 unit", "-gMemPersistent.ProductName", "JQ6 unit" },
        // 20 bytes hold 19 characters.
        { "-sMemPersistent.ProductName=abcdefghijklmnopqrs", "-gMemPersistent.ProductName", "abcdefghijklmnopqrs" },
        { "-sMemGuiLocal.KnobAssignmentFlags=aBcD", "-gMemGuiLocal.KnobAssignmentFlags", "abcd" },
        { "-sMemPersistent.Language=German", "-gMemPersistent.Language", "German" },
        { "-sMemLens.ScaleClassList[3]={\"ScaleClassName\":\"abc\"}", "-gMemLens.ScaleClassList[3]",
          "{\"ScaleClassName\": {\"value\":\"abc\", \"type\": \"string\" }}" },
        { "-sMemPersistent.RadioModuleList[2]={Region: World}", "-gMemPersistent.RadioModuleList[2]",
          "{\"Channel\": {\"max\":\"99\",\"min\":\"0\",\"type\":\"int\",\"value\":\"0\"},\"Region\":  { \"value\": "
          "\"World\", \"type\": \"RadioRegion\", \"textid\": [ \"Australia\",\"Canada\",\"China\",\"Egypt\","
          "\"Europe\",\"HongKong\",\"India\",\"Israel\",\"Japan\",\"NewZealand\",\"Philippines\",\"Russia\","
          "\"Singapore\",\"SouthAfrica\",\"SouthKorea\",\"Taiwan\",\"Thailand\",\"UnitedArabEmirates\",\"USA\","
          "\"World\",\"Select\"]}}" },
    };
    for (const Case& c : cases) {
        const Result r = introspect({ c.set, c.get });
        EXPECT_EQ(r.out, c.out + "\n") << c.set;
        EXPECT_EQ(r.err, "") << c.set;
        EXPECT_EQ(r.status, 0) << c.set;
    }
    // The cases share the blocks without clearing in between, so the last set of a variable is the
    // one that stays: -5 and not 26, the 19 letters and not "JQ6 unit".
    const gen::MemPersistent& persistent = blocks().get<gen::MemPersistent>();
    EXPECT_EQ(persistent.CamWhiteBalanceCustomSet, -5);
    EXPECT_EQ(persistent.CircleofConfusion, 0.025f);
    EXPECT_EQ(persistent.StealthMode, 1);
    EXPECT_STREQ(persistent.ProductName, "abcdefghijklmnopqrs");
    EXPECT_EQ(persistent.Language, gen::Language::German);
    EXPECT_EQ(persistent.RadioModuleList[2].Region, gen::RadioRegion::World);
    // Two hex digits make one byte, the first being the upper half: aBcD is stored as 0xab, 0xcd.
    EXPECT_EQ(blocks().get<gen::MemGuiLocal>().KnobAssignmentFlags[0], 0xab);
    EXPECT_EQ(blocks().get<gen::MemGuiLocal>().KnobAssignmentFlags[1], 0xcd);
    EXPECT_STREQ(blocks().get<gen::MemLens>().ScaleClassList[3].ScaleClassName, "abc");

    // One field of a record changes, the rest of it stays.
    blocks().get<gen::MemMotors>().FocusMotor.GearTeethSet = 60;
    // Two sets on the same record, one field each. The second must keep the position written by
    // the first, and both must keep the 60 stored beforehand.
    const Result motor = introspect({ "-sMemMotors.FocusMotor={\"ActPosition\":1234}", "-sMemMotors.FocusMotor={State:NewConnected}" });
    EXPECT_EQ(motor.err, "");
    EXPECT_EQ(motor.status, 0);
    EXPECT_EQ(blocks().get<gen::MemMotors>().FocusMotor.ActPosition, 1234);
    EXPECT_EQ(blocks().get<gen::MemMotors>().FocusMotor.State, gen::MotorStatus::NewConnected);
    EXPECT_EQ(blocks().get<gen::MemMotors>().FocusMotor.GearTeethSet, 60);
}

TEST_F(SetAndGet, SetsPostTheVariablesEvents)
{
    if (!peersAvailable())
        GTEST_SKIP() << "no host peer in a cross build";
    auto peer = startPeer({ "watch", std::to_string(gen::VarCamWhiteBalanceCustomSetChanged), std::to_string(gen::VarLanguageChanged),
                            std::to_string(gen::VarProductNameChanged), std::to_string(gen::VarScaleClassListChanged),
                            std::to_string(gen::VarKnobAssignmentFlagsChanged) });
    // Waiting for this line puts the watch in place before the first set; without it an early
    // record could be missed.
    ASSERT_EQ(peer->readLine(), "ready");
    // Three variables are set twice to the same value. The int goes from 0 to 3 and posts, then
    // from 3 to 3 and stays silent, while the text posts both times. The record for ScaleClassList
    // carries the element number, 7, as its last part.
    const Result r = introspect({ "-sMemPersistent.CamWhiteBalanceCustomSet=3", "-sMemPersistent.CamWhiteBalanceCustomSet=3",
                                  "-sMemPersistent.Language=Spanish", "-sMemPersistent.Language=Spanish",
                                  "-sMemPersistent.ProductName=x", "-sMemPersistent.ProductName=x",
                                  "-sMemLens.ScaleClassList[7]={\"ScaleClassName\":\"y\"}",
                                  "-sMemGuiLocal.KnobAssignmentFlags=ff" });
    EXPECT_EQ(r.status, 0) << r.err;
    // An unchanged int or enumeration posts nothing; a text and a buffer post on every set.
    const std::vector<std::string> expected = {
        peerRecord(gen::VarCamWhiteBalanceCustomSetChanged), peerRecord(gen::VarLanguageChanged),
        peerRecord(gen::VarProductNameChanged),           peerRecord(gen::VarProductNameChanged),
        peerRecord(gen::VarScaleClassListChanged, 1, 7),  peerRecord(gen::VarKnobAssignmentFlagsChanged),
    };
    EXPECT_EQ(recordsSeenBy(*peer), expected);
}

TEST_F(SetAndGet, RefusedValueIsReportedAndFailsTheRun)
{
    struct Case {
        std::string set;
        std::string err;
    };
    // Messages quote the value as typed: 0x10 is 16 and so outside 1 to 4, but is reported as
    // 0x10. A number too large for its type counts as not convertible, like 99999999999 for an int
    // or 1e39 for a float. Position 16 is the end of {"ActPosition":1, which is 16 characters long
    // and lacks its closing brace.
    const Case cases[] = {
        { "-sMemPersistent.CamWhiteBalanceCustomSet=abc", "Can't convert abc to int\n" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=99999999999", "Can't convert 99999999999 to int\n" },
        { "-sMemPersistent.LastKnownFocusValue=x", "Can't convert x to float\n" },
        { "-sMemPersistent.LastKnownFocusValue=1e39", "Can't convert 1e39 to float\n" },
        // A value the variable's range leaves out.
        { "-sMemPersistent.CircleofConfusion=1e38", "Value 1e38 is outside 0.001 to 0.1\n" },
        { "-sMemPersistent.CircleofConfusion=-0", "Value -0 is outside 0.001 to 0.1\n" },
        { "-sMemPersistent.StealthMode=TRUE", "Value has to be 'true' or 'false'\n" },
        { "-sMemPersistent.Language=Klingon", "Klingon is not part of enum Language\n" },
        { "-sMemGuiLocal.KnobAssignmentFlags=0g", "Can't convert 0g to buffer\n" },
        { "-sMemPersistent.ProductName=abcdefghijklmnopqrstuvwxyz", "Can't store a text of 26 bytes: at most 19 fit\n" },
        { "-sMemMotors.FocusMotor={\"ActPosition\":\"x\"}", "Can't convert x to int\n" },
        { "-sMemMotors.FocusMotor={\"State\":\"Gone\"}", "Gone is not part of enum MotorStatus\n" },
        { "-sMemMotors.FocusMotor=ActPosition", "Can't parse ActPosition at position 0\n" },
        { "-sMemMotors.FocusMotor={\"ActPosition\":1", "Can't parse {\"ActPosition\":1 at position 16\n" },
        { "-sMemLens.ScaleClassList[100]={\"ScaleClassName\":\"x\"}", "Index exceeds limit\n" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet[1]=5", "Index exceeds limit\n" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(a 2 1 0)", "Can't convert a to float\n" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(3e9 4e9 1e9 0)", "Can't convert 3000000000 to int\n" },
        // Refused at the first step, reported once.
        { "-sMemPersistent.StealthMode=(1 3 1 0)", "Value has to be 'true' or 'false'\n" },
        // Beyond the limits (1 to 4), read as the setter reads the text; set.cgi says the same.
        { "-sMemPersistent.FocusTorque=42", "Value 42 is outside 1 to 4\n" },
        { "-sMemPersistent.FocusTorque=0x10", "Value 0x10 is outside 1 to 4\n" },
        { "-sMemPersistent.FocusTorque=(0 2 1 0)", "Value 0 is outside 1 to 4\n" },
    };
    for (const Case& c : cases) {
        const Result r = introspect({ c.set, "-gMemApp.AppGuiLogLevel" });
        // Compared without located(): a refused set is reported without a source position, even
        // for an index, where -g gives one.
        EXPECT_EQ(r.err, c.err) << c.set;
        EXPECT_EQ(r.out, "DebugAll\n") << c.set << ": the run goes on";
        // The failure is remembered while the later options run, and decides the status at the
        // end.
        EXPECT_EQ(r.status, 2) << c.set;
        EXPECT_TRUE(untouched()) << c.set;
    }
    // A ramp stops at the limit: the last step within it stays.
    const Result ramp = introspect({ "-sMemPersistent.FocusTorque=(3 6 1 0)", "-gMemPersistent.FocusTorque" });
    // The steps are 3, 4 and 5. The first two are stored, 5 is refused and ends the ramp, so 6
    // brings no second message.
    EXPECT_EQ(ramp.err, "Value 5 is outside 1 to 4\n");
    EXPECT_EQ(ramp.out, "4\n");
    EXPECT_EQ(ramp.status, 2);
    // A refused set fails the run also when a later option ends it.
    EXPECT_EQ(introspect({ "-sMemPersistent.CamWhiteBalanceCustomSet=abc", "-m" }).status, 2);
    // A path that names no variable is the tool's error, not a refused value.
    const Result unknown = introspect({ "-sMemPersistent.Nothing=1" });
    EXPECT_EQ(located(unknown.err), "@ No variable starts with Nothing\n");
    EXPECT_EQ(unknown.status, 0);
}

TEST_F(SetAndGet, RampSetsEveryStep)
{
    struct Case {
        const char* set;
        int32_t before;
        const char* get;
        std::string out;
    };
    // STOP itself is included, so (1 3 1 0) ends at 3. A START already beyond STOP sets nothing,
    // which leaves the 9. Steps of 0.5 from 1.5 are exact in binary and meet 2.5 precisely. In (2
    // 2.4 1 x) the one step gives 2, as the next would be 3.
    const Case cases[] = {
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(1 3 1 0)", 0, "-gMemPersistent.CamWhiteBalanceCustomSet", "3" },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(3 1 1 0)", 9, "-gMemPersistent.CamWhiteBalanceCustomSet", "9" },
        // -1.7 + 0.5 cut toward zero is -1, then 0.
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(-1.7 0 1 0)", 5, "-gMemPersistent.CamWhiteBalanceCustomSet", "0" },
        { "-sMemPersistent.LastKnownFocusValue=(1.5 2.5 0.5 100)", 0, "-gMemPersistent.LastKnownFocusValue",
          "2.500000" },
        // No number for DELAY is no delay.
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(2 2.4 1 x)", 0, "-gMemPersistent.CamWhiteBalanceCustomSet", "2" },
    };
    for (const Case& c : cases) {
        // A starting value that differs from the expected one tells a ramp that wrote its result
        // from one that did nothing.
        blocks().get<gen::MemPersistent>().CamWhiteBalanceCustomSet = c.before;
        const Result r = introspect({ c.set, c.get });
        EXPECT_EQ(r.out, c.out + "\n") << c.set;
        EXPECT_EQ(r.err, "") << c.set;
        EXPECT_EQ(r.status, 0) << c.set;
    }
}

TEST_F(SetAndGet, RampPostsEveryChangedStep)
{
    if (!peersAvailable())
        GTEST_SKIP() << "no host peer in a cross build";
    const std::string torque = peerRecord(gen::VarCamWhiteBalanceCustomSetChanged);
    const std::string focus = peerRecord(gen::VarLastKnownFocusValueChanged);
    struct Case {
        const char* set;
        int32_t before;
        std::vector<std::string> records;
    };
    // From 0, the ramp 1, 2, 3 changes the value three times and posts three records. The ramp 0,
    // 1, 2 changes it only twice, and the one from 3 to 1 takes no step at all.
    const Case cases[] = {
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(1 3 1 0)", 0, { torque, torque, torque } },
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(3 1 1 0)", 0, {} },
        // 0 is set but is what the variable holds.
        { "-sMemPersistent.CamWhiteBalanceCustomSet=(0 2 1 0)", 0, { torque, torque } },
        { "-sMemPersistent.LastKnownFocusValue=(1.5 2.5 0.5 1)", 0, { focus, focus, focus } },
    };
    for (const Case& c : cases) {
        blocks().get<gen::MemPersistent>().CamWhiteBalanceCustomSet = c.before;
        // The marker that completes the list of records also ends the peer's watch, so each case
        // needs a peer of its own.
        auto peer = startPeer({ "watch", std::to_string(gen::VarCamWhiteBalanceCustomSetChanged),
                                std::to_string(gen::VarLastKnownFocusValueChanged) });
        ASSERT_EQ(peer->readLine(), "ready");
        EXPECT_EQ(introspect({ c.set }).status, 0) << c.set;
        EXPECT_EQ(recordsSeenBy(*peer), c.records) << c.set;
    }
}

TEST_F(SetAndGet, RampWithoutProgressRunsUntilTerminated)
{
    for (int signal : { SIGTERM, SIGINT }) {
        // The round before leaves 1 in the variable; without this reset the wait below would be
        // over before the new ramp had begun.
        blocks().get<gen::MemPersistent>().CamWhiteBalanceCustomSet = 0;
        // With a STEP of 0 the first ramp sets 1 again and again, 5 ms apart. The second would
        // leave 9 if it ran.
        auto ramp = startIntrospect({ "-sMemPersistent.CamWhiteBalanceCustomSet=(1 2 0 5)", "-gMemPersistent.CamWhiteBalanceCustomSet",
                                      "-sMemPersistent.CamWhiteBalanceCustomSet=(7 9 1 0)" });
        // Once the 1 is visible the ramp is under way, so the signal meets the ramp and not the
        // start-up.
        repeatUntil([] { return blocks().get<gen::MemPersistent>().CamWhiteBalanceCustomSet == 1; }, [] {});
        EXPECT_TRUE(ramp->running()) << "a STEP of 0 never reaches STOP";
        ramp->signal(signal);
        // Status 0 means that the tool handled the signal and finished by itself. Had the signal
        // killed it, wait() would give 128 plus its number: 143 for SIGTERM, 130 for SIGINT.
        EXPECT_EQ(ramp->wait(), 0);
        // The options after the ramp still run; a later ramp sets nothing once a quit is asked for.
        EXPECT_EQ(ramp->output(), "1\n");
        EXPECT_EQ(blocks().get<gen::MemPersistent>().CamWhiteBalanceCustomSet, 1);
    }
}

} // namespace
