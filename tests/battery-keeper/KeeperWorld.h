#pragma once

// The world battery-keeper runs in: the test world (the 23 blocks, the real broker, a
// recorder of every posted event) with the real settings manager, and under the root the
// unit's power hardware as host stand-ins: the GPIO chips 0, 5 and 6 as folders of line
// files, the ADC "2198000.adc" with ten channels in the IIO tree (positions 5, 7 and 9 the
// VLink supply, the battery and the intermediate rail), the USB-C role file, the
// authentication key and the fuel-gauge peer on the pty "/dev/ttymxc5".

#include "ChildProgram.h"
#include "GaugePeer.h"
#include "SettingsManager.h"
#include "TestRoot.h"
#include "World.h"

#include "gen/Blocks.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace bktest {

using testsupport::eventually;

// The key the tests and their gauge share.
inline constexpr const char* testKey = "Tk7#pWq2!zLm9@Rb";

class KeeperWorld : public testsupport::WorldTest {
protected:
    static constexpr float adcScale = 0.010630835f;
    enum Position { VLinkChannel = 5, BatteryChannel = 7, IntermediateChannel = 9 };

    // In-process tests of the program's parts go without the settings manager.
    explicit KeeperWorld(bool withSettings = true);

    // The raw count of a channel-list position.
    void setCount(int position, int count);
    // The count nearest to the voltage.
    void setVolts(int position, float volts);
    static float voltsOf(int count) { return float(count) * adcScale; }
    // The role file's content, written in place.
    void setRole(const std::string& text);
    void removeRole();
    void writeKey(const std::string& text, mode_t mode = 0600);
    // The input line's logical value (active-low lines: 1 is active).
    void setInput(int chip, int offset, int value);
    // A line file's current content, "" when missing; its ".log" with log.
    std::string line(int chip, int offset, bool log = false) const;

    // The gauge on the line, with the given key (the test key by default).
    void attachGauge(const std::string& key = testKey);
    // Starts battery-keeper and returns once it is connected to the broker.
    void startProgram();
    // The program's log since it started.
    std::string programLog() const { return program->log(); }
    // Waits (bounded) until the program's log holds `text` `times` times.
    bool awaitLog(const std::string& text, int times = 1);

    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<GaugePeer> gauge;
    std::unique_ptr<testsupport::ChildProgram> program;
};

int countOf(const std::string& text, const std::string& part);

// Gauge registers whose low byte equals the read command of their high byte (0x09, 0x07,
// 0x0D, 0x2D): a character of one answer taken for the next command's echo still reads as a
// valid byte (2.313 V for 12.297 V). The values the program stores for them follow.
struct GaugeRegister {
    int number;
    int value;
};
inline constexpr GaugeRegister commandLikeRegisters[] = { { 4, 12297 }, { 3, 0x0B07 }, { 6, 0xFC0D }, { 22, 45 } };
inline constexpr float commandLikeVolts = 12.297f;
inline const float commandLikeCelsius = float(0x0B07) * 0.1f - 273.15f;
inline const float commandLikeAmperes = float(int16_t(0xFC0D)) * 0.001f;
inline constexpr int commandLikePercent = 45;

} // namespace bktest
