// The real battery-keeper with the real broker and settings manager, the power hardware as
// files under the root and the fuel-gauge peer on the pty of its HDQ line: what a pack's
// registers and its answer to the challenge make of MemDynamic, the power decision on the
// line files, the USB-C role, a lost gauge and a bad key.

#include "KeeperWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace bktest {
namespace {

constexpr uint32_t SmartBattery = 1;
constexpr uint32_t DumbBattery = 2;
constexpr uint32_t VLinkState = 3;
constexpr uint32_t GoldCap = 4;
constexpr uint32_t UsbState = 5;

std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The challenge phases among the gauge's transfers: the 48 bytes that begin with BE 00 BF 00 C0.
// A transfer may end in one: when two breaks come before the gauge reads, it sees one flush,
// and what the first transfer wrote and the pty already held stays in front of the challenge.
std::vector<std::vector<uint8_t>> challengesIn(const std::vector<std::string>& transfers)
{
    const uint8_t start[] = { 0xBE, 0x00, 0xBF, 0x00, 0xC0 };
    std::vector<std::vector<uint8_t>> found;
    for (const std::string& word : transfers) {
        const std::vector<uint8_t> bytes = bytesOf(word);
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start));
        if (at != bytes.end())
            found.emplace_back(at, bytes.end());
    }
    return found;
}

class BatteryKeeperProgram : public KeeperWorld {
protected:
    // A battery-powered unit: a 12 V pack, no VLink supply, a 5 V rail.
    void batteryPowered()
    {
        setVolts(VLinkChannel, 0.0f);
        setVolts(BatteryChannel, 12.0f);
        setVolts(IntermediateChannel, 5.0f);
    }
    uint32_t powerState() const { return uint32_t(dynamic.PowerState); }
    bool awaitState(uint32_t state)
    {
        return eventually([&] { return powerState() == state; });
    }
    // The program on a charged genuine pack, once it has read the charge; the charge a
    // program before it left is not taken for this one's.
    bool startWithChargedPack()
    {
        dynamic.BattPercent = 0;
        batteryPowered();
        attachGauge();
        startProgram();
        return eventually([&] { return dynamic.BattPercent == 87; }) && awaitState(SmartBattery);
    }
    void stopProgram()
    {
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 0);
        gauge.reset();
    }
};

TEST_F(BatteryKeeperProgram, GenuinePackIsSmartAndItsRegistersArePublished)
{
    batteryPowered();
    attachGauge();
    startProgram();
    ASSERT_TRUE(awaitLog("Battery is smart")) << programLog();
    ASSERT_TRUE(eventually([&] { return dynamic.BattPercent == 87; })) << programLog();
    // The registers are read again every 500 ms; a read that a slow line let overlap the next
    // break is dropped (its echo is shifted) and read again by the next cycle.
    EXPECT_TRUE(eventually([&] {
        return std::fabs(dynamic.BattVoltage - 12.6f) < 1e-4f && std::fabs(dynamic.BattTemperature - 25.05f) < 1e-4f
            && std::fabs(dynamic.BattCurrent + 1.0f) < 1e-4f;
    })) << dynamic.BattVoltage << " " << dynamic.BattTemperature << " " << dynamic.BattCurrent;
    EXPECT_TRUE(awaitState(SmartBattery));
    EXPECT_EQ(line(6, 14), "1\n") << "vlinkEnable: the battery powers the VLink bus";
    EXPECT_EQ(line(5, 9), "1\n") << "batteryEnable";
    EXPECT_NEAR(dynamic.VoltageBattery, voltsOf(1129), 1e-6f);

    // The challenge as the gauge received it.
    const std::vector<std::string> transfers = gauge->transfers();
    const auto challenges = challengesIn(transfers);
    ASSERT_EQ(challenges.size(), 1u) << "transfers: " << testing::PrintToString(transfers) << "\n" << programLog();
    const std::vector<uint8_t>& bytes = challenges[0];
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t> { 0xBE, 0, 0xBF, 0 }));
    uint8_t sum = 0;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(bytes[size_t(4 + 2 * i)], 0xC0 + i);
        sum = uint8_t(sum + bytes[size_t(5 + 2 * i)]);
    }
    EXPECT_EQ(bytes[44], 0xE0);
    EXPECT_EQ(bytes[45], uint8_t(~sum));
    EXPECT_EQ(bytes[46], 0xE1);
    EXPECT_EQ(bytes[47], 0x18);

    // Every value seen above has had its change event posted: a program's posts leave together
    // at the end of its loop turn, which may come after the values are in shared memory.
    const uint32_t changes[] = { gen::VarBattVoltageChanged, gen::VarBattTemperatureChanged, gen::VarBattCurrentChanged,
                                 gen::VarBattPercentChanged, gen::VarPowerStateChanged, gen::VarVoltageBatteryChanged };
    std::vector<uint32_t> posted;
    EXPECT_TRUE(eventually([&] {
        const auto more = publishedIds();
        posted.insert(posted.end(), more.begin(), more.end());
        return std::all_of(std::begin(changes), std::end(changes),
                           [&](uint32_t id) { return std::count(posted.begin(), posted.end(), id) > 0; });
    }));

    // A whole polling cycle more with nothing changed posts nothing.
    published();
    gauge->transfers();
    ASSERT_GE(gauge->awaitBreaks(8), 8);
    const auto ids = publishedIds();
    for (uint32_t id : changes)
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    EXPECT_EQ(programLog().find(testKey), std::string::npos) << "the key is never logged";
}

TEST_F(BatteryKeeperProgram, PackWithAnotherKeyIsTriedTwiceAndNeverAskedForItsCharge)
{
    batteryPowered();
    attachGauge("Another-key-1234");
    startProgram();
    ASSERT_TRUE(awaitLog("Battery is not smart")) << programLog();
    const std::string log = programLog();
    EXPECT_EQ(countOf(log, "Authentication failed, trying again"), 1);
    EXPECT_EQ(countOf(log, "Checking battery type"), 2);
    ASSERT_TRUE(awaitState(DumbBattery));
    ASSERT_GE(gauge->awaitBreaks(8), 8);
    const auto transfers = gauge->transfers();
    EXPECT_EQ(std::count(transfers.begin(), transfers.end(), "2c2d"), 0) << "the charge of a pack that is not smart";
    EXPECT_EQ(dynamic.BattPercent, 0);
    EXPECT_TRUE(eventually([&] { return std::fabs(dynamic.BattVoltage - 12.6f) < 1e-4f; }));
}

TEST_F(BatteryKeeperProgram, TwoAuthenticationsUseDifferentChallenges)
{
    batteryPowered();
    attachGauge("Another-key-1234");
    startProgram();
    ASSERT_TRUE(awaitLog("Battery is not smart")) << programLog();
    const std::vector<std::string> transfers = gauge->transfers();
    const auto challenges = challengesIn(transfers);
    ASSERT_EQ(challenges.size(), 2u) << "transfers: " << testing::PrintToString(transfers) << "\n" << programLog();
    EXPECT_NE(challenges[0], challenges[1]);
}

TEST_F(BatteryKeeperProgram, FailedFirstAttemptThenPassingSecondEndsSmart)
{
    batteryPowered();
    attachGauge();
    gauge->command("spoil 1");
    startProgram();
    ASSERT_TRUE(awaitLog("Battery is smart")) << programLog();
    EXPECT_EQ(countOf(programLog(), "Authentication failed, trying again"), 1);
    EXPECT_TRUE(awaitState(SmartBattery));
}

TEST_F(BatteryKeeperProgram, MalformedResponsesFail)
{
    struct Case {
        const char* name;
        const char* setUp;
        const char* line; // logged on the way, "" for none
    };
    const Case cases[] = {
        { "mute gauge: both attempts end on the 1 s limit", "mode mute", "" },
        { "response in reading order", "mode reversed", "" },
        { "control bytes 01 00", "fix 3e 01", "Authentication: Command should be 0x0000, is 0001" },
        { "answers below 0x80", "mode short", "Invalid bit from battery (too short)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batteryPowered();
        attachGauge();
        gauge->command(c.setUp);
        startProgram();
        ASSERT_TRUE(awaitLog("Battery is not smart")) << programLog();
        const std::string log = programLog();
        EXPECT_EQ(countOf(log, "Authentication failed, trying again"), 1);
        EXPECT_EQ(countOf(log, "Checking battery type"), 2);
        if (*c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        EXPECT_TRUE(awaitState(DumbBattery));
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 0);
        gauge.reset();
    }
}

TEST_F(BatteryKeeperProgram, PowerDecisionFollowsTheStoredVoltagesAndTheRole)
{
    // No key: every pack counts as not smart at once.
    std::filesystem::remove(root().path("/etc/battery-keeper/auth.key"));
    const float exactBattery = voltsOf(517) - 0.5f;
    ASSERT_EQ(voltsOf(517) - exactBattery, 0.5f);
    struct Case {
        const char* name;
        float storedVLink, storedBattery;
        int countVLink, countBattery;
        const char* role;
        uint32_t state;
        const char* vlinkEnable;
        const char* batteryEnable;
        float battery; // VoltageBattery afterwards
    };
    const Case cases[] = {
        { "battery 5.0 is absent, its 0.5 V threshold keeps 5.30", 0, 5.0f, 0, 499, "0", GoldCap, "0\n", "1\n", 5.0f },
        { "battery 5.01 is present, its 0.1 V threshold publishes 5.30", 0, 5.01f, 0, 499, "0", DumbBattery, "1\n", "1\n",
          voltsOf(499) },
        { "a move of exactly the threshold is not published", 0, exactBattery, 0, 517, "0", GoldCap, "0\n", "1\n",
          exactBattery },
        { "no battery, VLink 6.0", 6.0f, 0, 564, 0, "0", VLinkState, "0\n", "1\n", 0 },
        { "no battery, VLink 5.99, port a device", 5.99f, 0, 564, 0, "2", UsbState, "0\n", "1\n", 0 },
        { "no battery, VLink 5.99, port a host", 5.99f, 0, 564, 0, "1", GoldCap, "0\n", "1\n", 0 },
        { "battery equal to VLink - 0.5", 12.5f, 12.0f, 1176, 1129, "2", VLinkState, "0\n", "1\n", 12.0f },
        { "battery above VLink - 0.5, port a device", 0, 12.0f, 0, 1129, "2", UsbState, "1\n", "0\n", 12.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dynamic.PowerState = gen::PowerState(0);
        dynamic.VoltageVLink = c.storedVLink;
        dynamic.VoltageBattery = c.storedBattery;
        dynamic.VoltageIntermediate = 0;
        setCount(VLinkChannel, c.countVLink);
        setCount(BatteryChannel, c.countBattery);
        setRole(c.role);
        for (const auto& [chip, offset] : { std::pair { 6, 14 }, std::pair { 5, 9 } })
            std::filesystem::remove(root().path("/dev/gpiochip" + std::to_string(chip)) + "/" + std::to_string(offset) + ".log");
        attachGauge();
        startProgram();
        ASSERT_TRUE(awaitState(c.state)) << powerState() << "\n" << programLog();
        // The lines settle within the tick that stored the state.
        EXPECT_TRUE(eventually([&] { return line(6, 14) == c.vlinkEnable && line(5, 9) == c.batteryEnable; }))
            << line(6, 14) << line(5, 9);
        EXPECT_FLOAT_EQ(dynamic.VoltageBattery, c.battery);
        EXPECT_EQ(programLog().find("Error"), std::string::npos) << programLog();
        if (c.state == UsbState && c.countBattery > 0) {
            // The port stops being a device: the system goes back onto the battery.
            setRole("1");
            EXPECT_TRUE(awaitState(DumbBattery));
            EXPECT_TRUE(eventually([&] { return line(5, 9) == "1\n"; }));
            EXPECT_EQ(line(5, 9, true), "1\n0\n1\n");
        }
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 0);
        gauge.reset();
    }
}

TEST_F(BatteryKeeperProgram, RemovalResetsTheValuesOnceAndTheNextPackIsCheckedAgain)
{
    batteryPowered();
    attachGauge();
    startProgram();
    ASSERT_TRUE(eventually([&] { return dynamic.BattPercent == 87; })) << programLog();
    setCount(BatteryChannel, 0);
    ASSERT_TRUE(awaitState(GoldCap)) << programLog();
    EXPECT_FLOAT_EQ(dynamic.BattTemperature, -273.15f);
    EXPECT_EQ(dynamic.BattPercent, 0);
    EXPECT_FLOAT_EQ(dynamic.BattVoltage, 0.0f);
    EXPECT_EQ(line(6, 14), "0\n") << "no battery, no VLink power from it";

    setVolts(BatteryChannel, 12.0f);
    ASSERT_TRUE(awaitLog("Battery is smart", 2)) << programLog();
    EXPECT_EQ(countOf(programLog(), "Battery removed"), 1);
    EXPECT_EQ(countOf(programLog(), "Checking battery type"), 2);
    EXPECT_TRUE(awaitState(SmartBattery));
}

TEST_F(BatteryKeeperProgram, RoleFileIsPickedUpLateAndEveryReadIsLogged)
{
    removeRole();
    setVolts(BatteryChannel, 12.0f);
    attachGauge();
    startProgram();
    ASSERT_TRUE(awaitState(SmartBattery)) << programLog();
    EXPECT_EQ(programLog().find("USB-C role changed"), std::string::npos);
    const std::pair<const char*, const char*> roles[] = {
        { "2", "Device" }, { "1", "Host" }, { "x\n", "Not Connected" }, { "\n", "Not Connected" }, { "1\n", "Host" },
    };
    std::map<std::string, int> seen;
    for (const auto& [text, name] : roles) {
        setRole(text);
        const int times = ++seen[name];
        EXPECT_TRUE(awaitLog(std::string("USB-C role changed to ") + name + "\n", times)) << text << programLog();
        if (std::string(name) == "Device") {
            EXPECT_TRUE(awaitState(UsbState));
        }
    }
    EXPECT_TRUE(awaitState(SmartBattery));
}

TEST_F(BatteryKeeperProgram, LostGaugeIsLoggedOnceAndReadAgainOnceBack)
{
    batteryPowered();
    attachGauge();
    startProgram();
    ASSERT_TRUE(eventually([&] { return dynamic.BattPercent == 87; })) << programLog();
    gauge->hangUp();
    ASSERT_TRUE(awaitLog("Serial interface died")) << programLog();
    // An observation window, not a wait for a condition: nothing more may come in it.
    std::this_thread::sleep_for(3s);
    std::string log = programLog();
    EXPECT_EQ(countOf(log, "Serial interface died"), 1);
    EXPECT_EQ(countOf(log, "Could not write data"), 0);
    EXPECT_LE(countOf(log, "Open of device"), 1) << log;
    EXPECT_TRUE(program->running());

    gauge->reg(4, 12000);
    gauge->comeBack();
    EXPECT_TRUE(eventually([&] { return std::fabs(dynamic.BattVoltage - 12.0f) < 1e-4f; })) << programLog();
    EXPECT_EQ(powerState(), SmartBattery);
}

TEST_F(BatteryKeeperProgram, AnswersThatAreNoValuesAreNeverStored)
{
    // The low bytes 0x09 and 0x2D equal the reads' second commands: a copy of either passed
    // for that command's echo and gave 2.313 V and 11565 %. An invalid bit gave 0 for every
    // byte (0 V, -273.15 degrees C, 0 %). A charge over 100 % is no charge.
    struct Case {
        const char* name;
        const char* mode;
        int percent; // register 22 meanwhile
        int32_t shownPercent; // BattPercent once the gauge has had two cycles, -1 unknown
        const char* line;
    };
    const Case cases[] = {
        { "answers below 0x80", "short", 45, 87, "Invalid bit from battery (too short)" },
        { "charge 250 %", "genuine", 250, -1, "Battery charge 250 % is out of range, refused" },
        { "charge 65535 %", "genuine", 65535, -1, "Battery charge 65535 % is out of range, refused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startWithChargedPack()) << programLog();
        gauge->reg(4, 12297);
        gauge->reg(22, c.percent);
        gauge->mode(c.mode);
        gauge->transfers();
        ASSERT_GE(gauge->awaitBreaks(10), 10);
        // The last values the gauge really gave, or unknown: never one it did not give.
        const bool bad = std::string(c.mode) != "genuine";
        EXPECT_TRUE(bad ? std::fabs(dynamic.BattVoltage - 12.6f) < 1e-4f || std::isnan(dynamic.BattVoltage)
                        : std::fabs(dynamic.BattVoltage - 12.297f) < 1e-4f)
            << dynamic.BattVoltage;
        EXPECT_TRUE(std::fabs(dynamic.BattTemperature - 25.05f) < 1e-4f || std::isnan(dynamic.BattTemperature))
            << dynamic.BattTemperature;
        EXPECT_TRUE(dynamic.BattPercent == c.shownPercent || dynamic.BattPercent == -1) << dynamic.BattPercent;
        if (*c.line) {
            // A refused charge is logged when it begins, not on every read.
            const int times = countOf(programLog(), c.line);
            EXPECT_TRUE(bad ? times >= 1 : times == 1) << programLog();
        }
        gauge->reg(22, 45);
        gauge->mode("genuine");
        EXPECT_TRUE(eventually([&] { return std::fabs(dynamic.BattVoltage - 12.297f) < 1e-4f && dynamic.BattPercent == 45; }))
            << dynamic.BattVoltage << " " << dynamic.BattPercent;
        EXPECT_TRUE(awaitState(SmartBattery));
        stopProgram();
    }
}

TEST_F(BatteryKeeperProgram, EveryShapeAndTimingOfAnAnswerGivesTheRegisterOrNothing)
{
    // Each register's low byte equals the read command of its high byte: a character of one
    // answer taken for the next command's echo gives that byte twice.
    const float volts = commandLikeVolts, celsius = commandLikeCelsius, amperes = commandLikeAmperes;
    struct Shapes {
        const char* name; // the characters of a 1 and a 0
    };
    const Shapes shapes[] = { { "ff 80" }, { "fe e0" }, { "fc fb" }, { "fd 9f" } };
    struct Form {
        const char* mode;
        bool whole; // the answer is all there: its value is stored
    };
    const Form forms[] = { { "genuine", true }, { "double", true }, { "late", true }, { "cut", false } };

    ASSERT_TRUE(startWithChargedPack()) << programLog();
    for (const GaugeRegister& r : commandLikeRegisters)
        gauge->reg(r.number, r.value);
    auto stored = [&] {
        return std::fabs(dynamic.BattVoltage - volts) < 1e-4f && std::fabs(dynamic.BattTemperature - celsius) < 1e-3f
            && std::fabs(dynamic.BattCurrent - amperes) < 1e-4f && dynamic.BattPercent == 45;
    };
    auto registerOrNone = [&] {
        const auto either = [](float shown, float value, float within) {
            return std::isnan(shown) || std::fabs(shown - value) < within;
        };
        return either(dynamic.BattVoltage, volts, 1e-4f) && either(dynamic.BattTemperature, celsius, 1e-3f)
            && either(dynamic.BattCurrent, amperes, 1e-4f) && (dynamic.BattPercent == 45 || dynamic.BattPercent == -1);
    };
    ASSERT_TRUE(eventually(stored)) << programLog();
    for (const Shapes& shape : shapes) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(shape.name) + " " + form.mode);
            gauge->command(std::string("shapes ") + shape.name);
            gauge->mode(form.mode);
            gauge->transfers();
            // Two polling cycles, each value read twice in this form, checked all along.
            for (int breaks = 0; breaks < 10; ++breaks) {
                ASSERT_GE(gauge->awaitBreaks(1), 1);
                gauge->transfers();
                ASSERT_TRUE(registerOrNone()) << dynamic.BattVoltage << " V " << dynamic.BattTemperature << " C "
                                              << dynamic.BattCurrent << " A " << dynamic.BattPercent << " %";
            }
            if (form.whole) {
                dynamic.BattVoltage = dynamic.BattTemperature = dynamic.BattCurrent = 0.0f;
                dynamic.BattPercent = 0;
                EXPECT_TRUE(eventually(stored)) << programLog();
            }
        }
    }
    EXPECT_TRUE(program->running());
}

TEST_F(BatteryKeeperProgram, GaugeThatStopsAnsweringLeavesItsValuesUnknown)
{
    struct Case {
        const char* name;
        const char* stop;
        const char* resume;
    };
    const Case cases[] = {
        { "silent gauge", "mode mute", "mode genuine" },
        { "line hung up", "hangup", "comeback" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startWithChargedPack()) << programLog();
        gauge->command(c.stop);
        for (const char* value : { "voltage", "temperature", "current", "charge" })
            ASSERT_TRUE(awaitLog(std::string("Battery gauge does not give its ") + value + ", it is unknown"))
                << programLog();
        EXPECT_EQ(dynamic.BattPercent, -1);
        EXPECT_TRUE(std::isnan(dynamic.BattVoltage) && std::isnan(dynamic.BattTemperature) && std::isnan(dynamic.BattCurrent));
        EXPECT_EQ(powerState(), SmartBattery) << "the pack still powers the unit";
        gauge->command(c.resume);
        EXPECT_TRUE(eventually([&] { return std::fabs(dynamic.BattVoltage - 12.6f) < 1e-4f && dynamic.BattPercent == 87; }))
            << programLog();
        EXPECT_EQ(countOf(programLog(), "Battery gauge does not give its"), 4);
        stopProgram();
    }
}

TEST_F(BatteryKeeperProgram, EachValueGoesUnknownOnItsOwnSilence)
{
    // One register's reads fail while the others answer: that value only is unknown once
    // it has been silent for 3 s, and known again with its next answer.
    struct Value {
        const char* name;
        const char* address; // of its low byte
        std::function<bool()> unknown;
        std::function<bool()> known;
    };
    const Value values[] = {
        { "voltage", "08", [&] { return std::isnan(dynamic.BattVoltage); },
          [&] { return std::fabs(dynamic.BattVoltage - 12.6f) < 1e-4f; } },
        { "temperature", "06", [&] { return std::isnan(dynamic.BattTemperature); },
          [&] { return std::fabs(dynamic.BattTemperature - 25.05f) < 1e-3f; } },
        { "current", "0c", [&] { return std::isnan(dynamic.BattCurrent); },
          [&] { return std::fabs(dynamic.BattCurrent + 1.0f) < 1e-4f; } },
        { "charge", "2c", [&] { return dynamic.BattPercent == -1; }, [&] { return dynamic.BattPercent == 87; } },
    };
    const char* failures[] = { "short", "mute", "cut" };
    ASSERT_TRUE(startWithChargedPack()) << programLog();
    for (const char* failure : failures) {
        for (const Value& value : values) {
            SCOPED_TRACE(std::string(value.name) + " " + failure);
            ASSERT_TRUE(eventually([&] {
                return std::all_of(std::begin(values), std::end(values), [](const Value& v) { return v.known(); });
            })) << programLog();
            gauge->command(std::string("answer ") + value.address + " " + failure);
            ASSERT_TRUE(eventually(value.unknown)) << programLog();
            // Another full cycle: the others are read and stand, this one stays unknown.
            gauge->transfers();
            ASSERT_GE(gauge->awaitBreaks(6), 6);
            for (const Value& other : values) {
                EXPECT_TRUE(&other == &value || eventually(other.known))
                    << other.name << ": " << dynamic.BattVoltage << " V " << dynamic.BattTemperature << " C "
                    << dynamic.BattCurrent << " A " << dynamic.BattPercent << " %\n" << programLog();
            }
            EXPECT_TRUE(value.unknown());
            EXPECT_EQ(powerState(), SmartBattery);
            gauge->command(std::string("answer ") + value.address + " -");
            EXPECT_TRUE(eventually(value.known)) << programLog();
        }
    }
    // Each value's outages one after another: its first with a line, the others counted
    // on within that line's minute (and written with their count once it is over).
    for (const Value& value : values) {
        const int lines = countOf(programLog(), std::string("Battery gauge does not give its ") + value.name + ", it is unknown");
        EXPECT_TRUE(lines == 1 || lines == 2) << value.name << "\n" << programLog();
    }
}

TEST_F(BatteryKeeperProgram, BadKeyIsLoggedOnceAndEveryPackCountsAsNotSmart)
{
    struct Case {
        const char* name;
        const char* key; // nullptr: no file
        mode_t mode;
        const char* problem;
    };
    const Case cases[] = {
        { "missing", nullptr, 0600, "No such file" },
        { "15 characters", "Tk7#pWq2!zLm9@R", 0600, "does not hold 16 characters" },
        { "world-readable", testKey, 0644, "may be read or written by others" },
    };
    batteryPowered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key)
            writeKey(c.key, c.mode);
        else
            std::filesystem::remove(root().path("/etc/battery-keeper/auth.key"));
        attachGauge();
        startProgram();
        ASSERT_TRUE(awaitState(DumbBattery)) << programLog();
        ASSERT_GE(gauge->awaitBreaks(8), 8);
        const std::string log = programLog();
        EXPECT_EQ(countOf(log, "Battery authentication key"), 1) << log;
        EXPECT_NE(log.find(c.problem), std::string::npos) << log;
        EXPECT_EQ(countOf(log, "Checking battery type"), 0);
        EXPECT_EQ(log.find(testKey), std::string::npos);
        EXPECT_TRUE(program->running());
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 0);
        gauge.reset();
    }
}

} // namespace
} // namespace bktest
