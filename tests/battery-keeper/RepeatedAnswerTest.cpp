// The real battery-keeper against a gauge that sends an answer again after the echo of the
// host's next byte: the low byte's answer landing on the high byte's read, the high byte's
// on the next register's low byte, a cut answer followed by its repeat, in both shapes of
// the gauge's bits. Every value stored meanwhile is the register's own or unknown.

#include "KeeperWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace bktest {
namespace {

class RepeatedAnswer : public KeeperWorld {
};

TEST_F(RepeatedAnswer, EveryValueIsTheRegistersOwnOrUnknown)
{
    // A repeat that passes for an echo still reads as bits of a valid byte.
    const float volts = commandLikeVolts, celsius = commandLikeCelsius, amperes = commandLikeAmperes;
    const char* shapes[] = { "ff 80", "fe e0" };
    // The gauge's answer commands: every answer, or the reads of one address (the voltage's
    // low and high byte, the temperature's high byte landing on the current, the current's
    // high byte landing on the charge or the next voltage).
    const std::vector<std::string> forms {
        "mode again",           "answer 08 again",    "answer 09 again",    "answer 07 again", "answer 0d again",
        "answer 2d again",      "mode cutagain",      "answer 08 cutagain", "answer 09 cutagain",
    };

    setVolts(VLinkChannel, 0.0f);
    setVolts(BatteryChannel, 12.0f);
    setVolts(IntermediateChannel, 5.0f);
    attachGauge();
    for (const GaugeRegister& r : commandLikeRegisters)
        gauge->reg(r.number, r.value);
    startProgram();
    auto stored = [&] {
        return std::fabs(dynamic.BattVoltage - volts) < 1e-4f && std::fabs(dynamic.BattTemperature - celsius) < 1e-3f
            && std::fabs(dynamic.BattCurrent - amperes) < 1e-4f && dynamic.BattPercent == commandLikePercent;
    };
    auto either = [](float shown, float value, float within) {
        return std::isnan(shown) || std::fabs(shown - value) < within;
    };
    ASSERT_TRUE(eventually(stored)) << programLog();

    for (const char* shape : shapes) {
        for (const std::string& form : forms) {
            SCOPED_TRACE(std::string(shape) + ", " + form);
            gauge->command(std::string("shapes ") + shape);
            gauge->command(form);
            gauge->transfers();
            // Three polling cycles, each value read three times in this form, checked after
            // every transfer.
            std::ostringstream seen;
            for (int breaks = 0; breaks < 15; ++breaks) {
                ASSERT_GE(gauge->awaitBreaks(1), 1);
                gauge->transfers();
                seen << dynamic.BattVoltage << " V " << dynamic.BattTemperature << " C " << dynamic.BattCurrent << " A "
                     << dynamic.BattPercent << " %\n";
                if (!(either(dynamic.BattVoltage, volts, 1e-4f) && either(dynamic.BattTemperature, celsius, 1e-3f)
                      && either(dynamic.BattCurrent, amperes, 1e-4f)
                      && (dynamic.BattPercent == commandLikePercent || dynamic.BattPercent == -1))) {
                    ADD_FAILURE() << "another register's bytes stored:\n" << seen.str();
                    break;
                }
            }
            // Back to single answers: every value is read again.
            gauge->command("mode genuine");
            for (const char* address : { "07", "08", "09", "0d", "2d" })
                gauge->command(std::string("answer ") + address + " -");
            dynamic.BattVoltage = dynamic.BattTemperature = dynamic.BattCurrent = 0.0f;
            dynamic.BattPercent = 0;
            EXPECT_TRUE(eventually(stored)) << programLog();
        }
    }
    EXPECT_TRUE(program->running());
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0);
}

} // namespace
} // namespace bktest
