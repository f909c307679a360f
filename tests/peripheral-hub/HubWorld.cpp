/*
 * Builds a complete fake unit under the test root, runs the real program on it and gives tests the
 * means to feed and observe it. The constructor lays out device nodes, sysfs attributes and
 * configuration as plain files, directories and FIFOs, then starts the sensor simulator;
 * startProgram comes after that. Tests push input through the FIFOs and read results back from
 * files, the simulator and the log. As the program is a separate process, its effects arrive late,
 * so most checks go through eventually, settle or waitForLog.
 */
#include "HubWorld.h"

#include "FactoryUnit.h"
#include "InputNode.h"

#include "gen/EventIds.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/input.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace phtest {

namespace {

// A met condition is noticed within about 5 ms, and the full 30 s are spent only on a failure. The
// bound has to stay above the slowest thing a test waits for, such as the 10 s limit on w1-util.
constexpr auto pollStep = std::chrono::milliseconds(5);
constexpr auto bound = std::chrono::seconds(30);

const char* const ledNames[] = { "run_b", "run_g", "run_r", "key-top", "key-bottom", "display",
                                 "led_r", "led_w", "led_b", "led_g" };
// The position in this array is the device number that inject takes: 2 is the power key, 3 the
// touchscreen.
const char* const inputNodes[] = {
    "/dev/input/by-path/platform-gpio-keys1-event",
    "/dev/input/by-path/platform-gpio-keys2-event",
    "/dev/input/by-path/platform-20cc000.snvs:snvs-powerkey-event",
    "/dev/input/touchscreen0",
};

void text(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

// ftruncate sets the length without writing data, so even the 4 GiB card image takes almost no
// disk space.
void sparse(const std::string& path, uint64_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0)
        throw std::runtime_error("cannot create " + path);
    ::close(fd);
}

// mkfifo fails on an existing path, so the old node goes first, and records left unread by an
// earlier test go with it.
void fifo(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    if (::mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make " + path);
}

} // namespace

// The condition is tested before the deadline, so it runs at least once and a late success still
// counts. It is called repeatedly and should therefore have no side effects that matter.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollStep);
    }
    return true;
}

// Runs anew for each test on the same root, so everything a former test may have changed is
// overwritten or removed before it is made again. The program is not started here, which leaves
// room to alter the unit first.
HubWorld::HubWorld()
{
    const testsupport::TestRoot& r = root();
    writeDefaults();
    // The unit as the factory leaves it: a fresh hardware-information record with its
    // identity and sensor calibrations.
    sparse(r.path("/dev/mem"), 0x020CD000);
    sparse(r.path("/dev/mmcblk1"), 0x100000000ull);
    testsupport::provisionFactoryUnit(r);
    for (const char* name : ledNames)
        text(r.path(std::string("/sys/class/leds/") + name + "/brightness"), "");
    fs::remove_all(r.path("/dev/gpiochip0"));
    fs::create_directories(r.path("/dev/gpiochip0"));
    // Held open for writing, so records wait in the FIFO until the program reads them.
    for (size_t i = 0; i < std::size(inputNodes); ++i) {
        fifo(r.path(inputNodes[i]));
        // On Linux, opening a FIFO with O_RDWR returns at once even without a reader, where
        // O_WRONLY would block until the program opened its end.
        m_inputs[i] = ::open(r.path(inputNodes[i]).c_str(), O_RDWR | O_CLOEXEC);
    }
    text(r.path("/sys/class/thermal/thermal_zone0/temp"), "45000\n");
    text(r.path("/proc/sysrq-trigger"), "");
    text(r.path("/dev/input/event4"), "");
    text(r.path("/dev/drv260x"), "");
    text(r.path("/dev/rtc"), "");
    fs::remove_all(r.path("/var/log"));
    fs::create_directories(r.path("/var/log"));
    // ALSA's default PCM: raw samples into a file (the environment goes to the program).
    fs::remove(r.path("/sound.raw"));
    // The null slave needs no sound hardware, and the raw file is what playedSamples reads.
    text(r.path("/etc/asound.conf"), "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                                         + r.path("/sound.raw") + "\"\n  format \"raw\"\n}\n");
    // A child process inherits the environment as it is at its start, so this must be set before
    // startProgram.
    setenv("ALSA_CONFIG_PATH", r.path("/etc/asound.conf").c_str(), 1);
    // The real tz database, read only, and the unit's zone linked through the root.
    fs::create_directories(r.path("/usr/share"));
    // fs::remove deletes the link and not its target, so the host's database stays untouched;
    // without it, making the link again would fail.
    fs::remove(r.path("/usr/share/zoneinfo"));
    fs::create_directory_symlink("/usr/share/zoneinfo", r.path("/usr/share/zoneinfo"));
    fs::remove(r.path("/etc/localtime"));
    fs::create_symlink(r.path("/usr/share/zoneinfo/Etc/UTC"), r.path("/etc/localtime"));

    const std::string iio = r.path("/sys/bus/iio/devices");
    // The force pad's ADC at rest.
    text(iio + "/iio:device0/name", "2198000.adc\n");
    // Each of the eight channels rests at 2048 * 0.805664062, about 1650 mV.
    for (int i = 0; i < 8; ++i) {
        text(iio + "/iio:device0/in_voltage" + std::to_string(i) + "/raw", "2048\n");
        text(iio + "/iio:device0/in_voltage" + std::to_string(i) + "/scale", "0.805664062\n");
    }
    // The light sensor with its capture FIFO, driven by software trigger 0.
    text(iio + "/iio:device1/name", "ltr329\n");
    text(iio + "/iio:device1/in_intensity_scale", "1\n");
    text(iio + "/iio:device1/in_intensity_sampling_frequency", "2\n");
    text(iio + "/iio:device1/buffer/enable", "0\n");
    text(iio + "/iio:device1/buffer/length", "1\n");
    text(iio + "/iio:device1/trigger/current_trigger", "\n");
    text(iio + "/iio:device1/in_intensity_both/raw", "0\n");
    text(iio + "/iio:device1/in_intensity_ir/raw", "0\n");
    fifo(r.path("/dev/iio:device1"));
    text(iio + "/trigger0/name", "sysfstrig0\n");
    text(iio + "/iio_sysfs_trigger/add_trigger", "");
    text(iio + "/iio_sysfs_trigger/remove_trigger", "");
    text(iio + "/iio_sysfs_trigger/trigger0/trigger_now", "");
    // The accelerometer.
    text(iio + "/iio:device2/name", "lis2hh12_accel\n");
    text(iio + "/iio:device2/in_accel_x/raw", "120\n");
    text(iio + "/iio:device2/in_accel_y/raw", "-340\n");
    text(iio + "/iio:device2/in_accel_z/raw", "16000\n");

    simulator = std::make_unique<sensortest::SensorSimulator>(r.folder());
    published();
}

// The program is stopped first, so that it shuts down with the simulator and the input FIFOs still
// in place.
HubWorld::~HubWorld()
{
    stopProgram();
    simulator.reset();
    for (int fd : m_inputs)
        if (fd >= 0)
            ::close(fd);
}

// Returns only once the program has logged that it is running, so events posted afterwards find it
// started.
void HubWorld::startProgram()
{
    program = start(PERIPHERAL_HUB_BINARY, "peripheral-hub");
    waitForLog("peripheral-hub running");
}

// Does nothing without a program, so the destructor may call it after a test already has. Waiting
// after SIGTERM lets the process finish its shutdown before the handle is dropped.
void HubWorld::stopProgram()
{
    if (!program)
        return;
    program->signal(SIGTERM);
    program->wait();
    program.reset();
}

// Makes one full round trip through the program: a request is set and must be taken back to 0.
// Tests use it to let work posted earlier finish, above all before checking that something did not
// happen.
void HubWorld::settle()
{
    set(hw.VibrationStart, gen::VarVibrationStartChanged, 1);
    ASSERT_TRUE(eventually([&] { return hw.VibrationStart == 0; }));
}

void HubWorld::waitForLog(const std::string& line)
{
    program->waitForLog(line, "peripheral-hub");
}

std::string HubWorld::file(const std::string& fixedPath) const
{
    return testsupport::readFile(root().path(fixedPath));
}

std::string HubWorld::ledFile(const std::string& name) const
{
    return file("/sys/class/leds/" + name + "/brightness");
}

// Gives -1 while the file is still empty, as the constructor left it, so "never written" differs
// from a written 0. The display and the two key lights are stored inverted: 55 in the file is
// shown as 200.
int HubWorld::shown(const std::string& name) const
{
    const std::string value = ledFile(name);
    if (value.empty())
        return -1;
    const int written = std::stoi(value);
    const bool inverted = name == "display" || name == "key-top" || name == "key-bottom";
    return inverted ? 255 - written : written;
}

bool HubWorld::showsEventually(const std::string& name, int value)
{
    return eventually([&] { return shown(name) == value; });
}

// The event and its SYN_REPORT go out in a single write, so a reader gets them together as one
// complete report. The timestamps stay zero.
void HubWorld::inject(int device, uint16_t type, uint16_t code, int32_t value)
{
    HostInputRecord events[2] {};
    events[0].type = type;
    events[0].code = code;
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    ASSERT_EQ(::write(m_inputs[device], events, sizeof events), ssize_t(sizeof events));
}

// Sends the clear value and then the infrared one, low byte first: 0x1234 goes out as 34 12.
// Unread bytes are lost when a FIFO's last descriptor closes, so the program must already hold it
// open.
void HubWorld::lightSample(uint16_t clear, uint16_t ir)
{
    const uint8_t bytes[4] = { uint8_t(clear), uint8_t(clear >> 8), uint8_t(ir), uint8_t(ir >> 8) };
    const int fd = ::open(root().path("/dev/iio:device1").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes, sizeof bytes), ssize_t(sizeof bytes));
    ::close(fd);
}

// The first word of the answer is its status and is skipped; every further word is one frame.
std::vector<std::string> HubWorld::displayFrames()
{
    std::istringstream answer(simulator->request("frames spidev3.0"));
    std::string word;
    answer >> word; // ok
    std::vector<std::string> frames;
    while (answer >> word)
        frames.push_back(word);
    return frames;
}

void HubWorld::removeLightSensor()
{
    fs::remove_all(root().path("/sys/bus/iio/devices/iio:device1"));
}

void HubWorld::removeGpioChip()
{
    fs::remove_all(root().path("/dev/gpiochip0"));
}

// Pulses go to the event node and calibration to the driver node, so both must go for the motor to
// be wholly absent.
void HubWorld::removeVibrationDriver()
{
    fs::remove(root().path("/dev/input/event4"));
    fs::remove(root().path("/dev/drv260x"));
}

// The script appends one argument per line, closes the run with "--", stores its input and then
// runs the ending, so a call with -b leaves "-b\n--\n". Because cat waits for the end of input,
// the ending starts only when the caller closes it. Records of earlier runs are removed here, so
// the counts begin at zero.
void HubWorld::placeStub(const std::string& fixedPath, const std::string& ending)
{
    const std::string name = fs::path(fixedPath).filename();
    fs::remove(root().path("/" + name + ".args"));
    fs::remove(root().path("/" + name + ".in"));
    testsupport::writeScript(root().path(fixedPath),
                             "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$HU_ROOT/" + name
                                 + ".args\"\necho -- >> \"$HU_ROOT/" + name + ".args\"\ncat >> \"$HU_ROOT/" + name
                                 + ".in\"\n" + ending + "\n");
}

std::string HubWorld::stubArgs(const std::string& name) const
{
    return file("/" + name + ".args");
}

std::string HubWorld::stubInput(const std::string& name) const
{
    return file("/" + name + ".in");
}

// Joins byte pairs as little-endian samples: 34 12 becomes 4660 and FE FF becomes -2. The casts to
// uint8_t keep a byte of 0x80 or more from spreading its sign into the other half, and an odd last
// byte is dropped.
std::vector<int16_t> HubWorld::playedSamples() const
{
    const std::string bytes = file("/sound.raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    return samples;
}

} // namespace phtest
