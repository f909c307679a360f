// io-probe: the service bench's view of the unit's inputs. Reads the focus knob, the slider's
// three magnetometers, the labelled ADC channels, the accelerometer, the light sensor, the
// keys and the touch screen, and shows them until SIGINT or SIGTERM: as a text block rewritten
// in place (default), tab-separated columns (-c), one knob line per cycle (-k) or graphically
// on the display (-g). Keys of the first key device light LEDs while held.

#include "AttributeFile.h"
#include "EventPoll.h"
#include "Log.h"
#include "analogsensor.h"
#include "buttons.h"
#include "gui.h"
#include "knob.h"
#include "leds.h"
#include "slider.h"
#include "touch.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

constexpr const char* triggerFolder = "/sys/bus/iio/devices/iio_sysfs_trigger";

struct AdcLabel {
    int index;
    const char* label;
};
// The ADC channels shown, by their place in the sensor's channel list.
constexpr AdcLabel adcLabels[] = {
    { 2, "Joystick Y" }, { 3, "Joystick X" }, { 5, "VLINK" }, { 7, "Battery" }, { 9, "ZKR" },
};
constexpr const char* accelLabels[] = { "accel_x", "accel_y", "accel_z" };

[[noreturn]] void printUsage(const char* program)
{
    std::fprintf(stderr, "Usage: %s [-g]\n", program);
    std::fprintf(stderr, "  g           Show graphical status instead of text\n");
    std::fflush(stderr);
    std::exit(1);
}

int32_t readRaw(AnalogSensor& sensor, int index)
{
    int32_t value = 0;
    sensor.readChannelAttr(index, "raw", value);
    return value;
}

struct Field {
    float x, y, z;
};

Field field(const Mlx90393& chip)
{
    return { chip.fieldX(), chip.fieldY(), chip.fieldZ() };
}

// The light sensor's capture loop through the kernel: every "1\n" written to the software
// trigger captures one scan, whose arrival stores both channels and fires the next.
class LightSensor {
public:
    explicit LightSensor(EventPoll& poll)
        : sensor(&poll)
    {
    }

    // Any failure after the trigger's creation is the sensor's; the values then stay 0.
    void start()
    {
        // The trigger usually exists from an earlier run; that is no reason to stop.
        if (!AttributeFile::writeOnce(std::string(triggerFolder) + "/add_trigger", "1\n"))
            LOG(Warn, "Could not add trigger.");
        trigger = AttributeFile::open(std::string(triggerFolder) + "/trigger1/trigger_now");
        sensor.open("ltr329", "trigger1");
        sensor.enableChannel(0, true);
        sensor.enableChannel(1, true);
        sensor.startBuffer(1, [this] { onLightSample(); });
        fire();
    }

    int32_t value0 { 0 };
    int32_t value1 { 0 };

private:
    void onLightSample()
    {
        value0 = int32_t(sensor.channelAverage(0));
        value1 = int32_t(sensor.channelAverage(1));
        fire();
    }

    void fire()
    {
        if (!trigger || !trigger->write("1\n"))
            LOG(Warn, "Could not write light trigger.");
    }

    std::unique_ptr<AttributeFile> trigger;

public:
    // Last, so it is destroyed first: its buffer callback points back here.
    AnalogSensor sensor;
};

// What one reading of the knob left in its fields.
struct KnobReading {
    explicit KnobReading(const Knob& knob)
        : raw(knob.rawAngle)
        , correction(knob.correction)
        , filtered(knob.filteredAngle)
        , angle(knob.angle)
    {
    }

    void print(const char* prefix, float position) const
    {
        std::printf("%s%i\t%3.1f\t%i\t%i\t%i\t%.6f\n", prefix, int(raw), double(correction), int(filtered),
                    int(filtered - float(raw)), int(angle), double(position));
    }

    uint16_t raw;
    float correction;
    float filtered;
    uint16_t angle;
};

struct Probe {
    Probe(EventPoll& eventPoll, std::unique_ptr<StatusScreen> statusScreen)
        : poll(eventPoll)
        , screen(std::move(statusScreen))
    {
    }

    void start();
    void cycle();
    void textStep();
    void columnStep();
    void knobStep();
    void graphicalStep();
    // The slider's latest value goes to the knob, whose correction depends on where the
    // slider's magnets are.
    void coupleSlider();

    EventPoll& poll;
    std::unique_ptr<StatusScreen> screen;
    bool knobLines { false };
    bool columns { false };
    Knob knob;
    Slider slider;
    Buttons keys { "/dev/input/event2" };
    Buttons moreKeys { "/dev/input/event3" };
    Touch touch { "/dev/input/event1" };
    Leds leds;
    AnalogSensor accelerometer { &poll };
    AnalogSensor adc { &poll };
    LightSensor light { poll };
};

void Probe::start()
{
    knob.open();
    knob.loadCalibration();
    slider.open();
    slider.loadCalibration();
    keys.open();
    moreKeys.open();
    touch.open();
    leds.scan();
    try {
        accelerometer.open("lis2hh12_accel", nullptr);
    } catch (const std::exception&) {
        std::printf("ERROR: Accelerometer not working.\n");
    }
    try {
        adc.open("2198000.adc", nullptr);
    } catch (const std::exception&) {
        std::printf("ERROR: ADC not working.\n");
    }
    try {
        light.start();
    } catch (const std::exception&) {
        std::printf("ERROR: Light sensor not working.\n");
    }
    if (columns)
        std::printf("\n  knob\tx\ty\tz\ta\tp\tw\tx\ty\tz\ta\tp\tw\tx\ty\tz\ta\tp\tw\traw\n");
    std::fflush(stdout);
}

void Probe::cycle()
{
    poll.wait(0, false);
    keys.process(&leds);
    moreKeys.process(nullptr);
    touch.process();
    if (screen) {
        graphicalStep();
        return;
    }
    if (knobLines)
        knobStep();
    else if (columns)
        columnStep();
    else
        textStep();
    std::fflush(stdout);
    ::usleep(20000);
}

void Probe::coupleSlider()
{
    slider.getValue();
    knob.sliderPosition = slider.lastPosition;
}

void Probe::textStep()
{
    coupleSlider();
    knob.readAngle();
    const KnobReading reading(knob);
    reading.print("    Knob: ", knob.position());
    for (int i = 0; i < Slider::chipCount; ++i) {
        const Mlx90393& chip = slider.chips[size_t(i)];
        const MagnetAngle& seen = slider.angles[size_t(i)];
        const Field f = field(chip);
        std::printf("Slider %i[%02x]: %6.0fx %6.0fy %6.0fz -> %6.1fa %6.1fp %6.3fw\n", i, chip.status, double(f.x),
                    double(f.y), double(f.z), double(seen.angle), double(seen.offset), double(seen.weight));
    }
    std::printf("Slider position: %i %i %.6f    \n", int(slider.rawPosition), int(slider.heldPosition),
                double(slider.lastPosition));
    for (const AdcLabel& channel : adcLabels)
        std::printf(" %10s: %6i", channel.label, int(readRaw(adc, channel.index)));
    std::printf(" %10s: %6i %6i", "light", int(light.value0), int(light.value1));
    std::printf("\n");
    for (int i = 0; i < 3; ++i)
        std::printf("%s: %6i ", accelLabels[i], int(readRaw(accelerometer, i)));
    std::printf("\n");
    touch.print();
    keys.print();
    moreKeys.print();
    // Up over the ten lines, so the next block overwrites this one.
    std::printf("\033[10A");
}

void Probe::columnStep()
{
    coupleSlider();
    knob.readAngle();
    std::printf("%6.0f\t", double(knob.filteredAngle));
    for (int i = 0; i < Slider::chipCount; ++i) {
        const Field f = field(slider.chips[size_t(i)]);
        const MagnetAngle& seen = slider.angles[size_t(i)];
        std::printf(" %6.0f\t%6.0f\t%6.0f\t%6.1f\t%6.1f\t%6.3f\t", double(f.x), double(f.y), double(f.z),
                    double(seen.angle), double(seen.offset), double(seen.weight));
    }
    std::printf("%i\n", int(slider.rawPosition));
}

void Probe::knobStep()
{
    coupleSlider();
    const float position = knob.position();
    KnobReading(knob).print("", position);
}

void Probe::graphicalStep()
{
    // The graphical mode leaves the knob's slider coupling at 0.
    knob.readAngle();
    screen->waitForVsync();
    screen->clear();
    screen->drawLevel(1.0f, knob.position());
    screen->drawLevel(0.0f, slider.getPosition());
    const float x = float(readRaw(adc, 3) - 2048) * 0.00048828125f;
    const float y = float(readRaw(adc, 2) - 2048) * 0.00048828125f;
    screen->drawJoystick(x, y);
    keys.draw(*screen);
    moreKeys.draw(*screen);
    touch.draw(*screen);
    screen->drawLevel(0.1f, std::log10(float(light.value0) / 6553.5f + 1.0f));
    screen->drawLevel(0.2f, std::log10(float(light.value1) / 6553.5f + 1.0f));
    screen->flip();
}

int run(int argc, char** argv)
{
    EventPoll poll;
    std::unique_ptr<StatusScreen> screen;
    bool knobLines = false;
    bool columns = false;
    for (int option; (option = ::getopt(argc, argv, "gck")) != -1;) {
        switch (option) {
        case 'g':
            // A second g replaces the first screen, which closes before the new one opens.
            screen.reset();
            screen = std::make_unique<StatusScreen>();
            screen->open();
            break;
        case 'c':
            columns = true;
            break;
        case 'k':
            knobLines = true;
            break;
        default:
            printUsage(argv[0]);
        }
    }

    const bool graphical = screen != nullptr;
    Probe probe(poll, std::move(screen));
    probe.knobLines = knobLines;
    probe.columns = columns;
    probe.start();
    while (!EventPoll::isQuitRequested())
        probe.cycle();
    if (!graphical && !columns) {
        std::printf("\n\033[J");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    emptyInitHook();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Already logged where it was raised; the bench also sees it on the terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
