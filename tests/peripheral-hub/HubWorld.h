#pragma once

// The world peripheral-hub runs in: the test world (the 23 blocks with the settings
// manager's defaults, the real broker, a recorder of every posted event, this process as
// another program) and the unit's hardware as the host serves it under the root: LED
// brightness files, the GPIO chip's folder, the display's and the input sensors' SPI nodes
// from the sensor simulator, the IIO tree with the force pad's ADC, the light sensor, its
// software trigger and the accelerometer, the input FIFOs, the thermal zone and the sysrq
// file, the vibration driver's two nodes, the RTC file, ALSA's default PCM writing into a
// file, the time zone linked through the real tz database, the log folder, and the factory's
// hardware-information record.

#include "ChildProgram.h"
#include "SensorSimulator.h"
#include "SetAndPost.h"
#include "World.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace phtest {

// Polls every 5 ms for up to 30 s (a failure bound, not a timing claim).
bool eventually(const std::function<bool()>& condition);

class HubWorld : public testsupport::WorldTest {
public:
    HubWorld();
    ~HubWorld() override;

    // Starts peripheral-hub; returns once its loop runs.
    void startProgram();
    // Stops it and waits for its end.
    void stopProgram();

    // Writes the field and posts its event, as set-and-post does.
    template <typename T, typename V>
    void set(T& field, uint32_t event, V value)
    {
        setAndPost(field, Notify { event, 0, 0 }, T(value));
    }
    // The text of a fixed path under the root; of an LED's brightness file.
    std::string file(const std::string& fixedPath) const;
    std::string ledFile(const std::string& name) const;
    // The brightness the LED shows: its file, inverted for the backlights; -1 when empty.
    int shown(const std::string& name) const;
    // Waits until the LED shows `value`; false with the last value when it never did.
    bool showsEventually(const std::string& name, int value);
    // One input record {type, code, value} written to the input FIFO (0..3, program order).
    void inject(int device, uint16_t type, uint16_t code, int32_t value);
    // One scan (all-light, infrared) into the light sensor's capture FIFO.
    void lightSample(uint16_t clear, uint16_t ir);
    // The display frames the simulator received since the last ask ("701f728c" each).
    std::vector<std::string> displayFrames();
    // Returns once the program has served every request posted before (a vibration request
    // is served and taken back in turn).
    void settle();
    // Waits for a line in the program's log; fails the test with the log when it never comes.
    void waitForLog(const std::string& text);

    // The pieces of the tree that tests take away before the start.
    void removeLightSensor();
    void removeGpioChip();
    void removeVibrationDriver();

    // An outside program's stand-in at a fixed path: it notes each run's arguments (one per
    // line, then "--") in "<root>/<name>.args" and its standard input in "<root>/<name>.in",
    // then runs `ending`.
    void placeStub(const std::string& fixedPath, const std::string& ending = "exit 0");
    // What the stand-in of that name noted.
    std::string stubArgs(const std::string& name) const;
    std::string stubInput(const std::string& name) const;
    // The raw 16-bit samples played so far.
    std::vector<int16_t> playedSamples() const;
    // The lines the force-feedback node and the driver's node received.
    std::string vibrationLines() const { return file("/dev/input/event4"); }
    std::string driverLines() const { return file("/dev/drv260x"); }

    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemHwControl& hw { mem<gen::MemHwControl>() };
    gen::MemServiceMode& service { mem<gen::MemServiceMode>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    std::unique_ptr<sensortest::SensorSimulator> simulator;
    std::unique_ptr<testsupport::ChildProgram> program;

private:
    int m_inputs[4] { -1, -1, -1, -1 };
};

} // namespace phtest
