// The GUI's input devices: key and touch records written into the device FIFOs under a test
// root (by the test, or by the gui-inject tool as a process of its own) reach the GUI manager
// as the key table's events and as touches, mirrored when the screen is upside down, held
// back by the touch lock and diverted when asked.

#include "DeviceTestRoot.h"
#include "InputEventHandling.h"
#include "InputNode.h"
#include "TestProgram.h"

#include "widget-engine/EventMatcher.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Widget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// The engine's clock running on from where the test moved it.
uint32_t clockShift = 0;
uint32_t shiftedClock()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + clockShift;
}

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new devicetest::RootEnvironment({ "dev/input/by-path" }));

constexpr int screenWidth = 480;
constexpr int screenHeight = 800;

constexpr uint32_t softUL = 138, softLR = 148, user1Pressed = 150, user1Released = 151;
constexpr uint32_t powerPressed = 174, powerReleased = 175;

// Every application event that the active page is offered.
struct RecordingMatcher final : Engine::EventMatcher {
    bool matches(int id) const override
    {
        if (id >= int(Engine::firstUserEvent))
            events.push_back(uint32_t(id));
        return false;
    }
    mutable std::vector<uint32_t> events;
};

// A widget over the whole screen that keeps every touch it is given.
struct TouchRecorder final : Engine::Widget {
    explicit TouchRecorder(const Engine::Widget::Descriptor& d)
        : Engine::Widget(d)
    {
    }
    void drawContent(Engine::Painter&, const Engine::Rect&) override {}
    bool acceptsTouch() const override { return true; }
    bool touch(const Engine::TouchPoint& point) override
    {
        points.push_back(point);
        return point.phase != Engine::TouchPoint::Release;
    }
    std::vector<Engine::TouchPoint> points;
};

Engine::Widget::Descriptor screenDescriptor()
{
    Engine::Widget::Descriptor d {};
    d.width = screenWidth;
    d.height = screenHeight;
    d.visible = true;
    d.name = "screen";
    return d;
}

std::string touchText(const Engine::TouchPoint& p)
{
    static const char* const phases[] = { "touch", "release", "move" };
    return std::string(phases[p.phase]) + " " + std::to_string(p.x) + "," + std::to_string(p.y) + "/" +
        std::to_string(p.finger);
}

// Runs gui-inject under the test root; its exit status, -1 when it did not exit. What it
// prints goes to output when given.
int inject(std::vector<std::string> args, std::string* output = nullptr)
{
    // The test reads the FIFOs itself once the tool has written: the tool waits for no GUI.
    if (args != std::vector<std::string> { "-h" })
        args.insert(args.begin(), "--no-wait");
    testsupport::ProgramCommand command = testsupport::programCommand(GUI_INJECT_PATH, args);
    int out[2] = { -1, -1 };
    if (output && ::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (output)
            ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv = command.execArgv();
        execv(command.file.c_str(), argv.data());
        _exit(127);
    }
    if (output) {
        ::close(out[1]);
        char bytes[512];
        for (ssize_t n; (n = ::read(out[0], bytes, sizeof bytes)) > 0;)
            output->append(bytes, size_t(n));
        ::close(out[0]);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InputDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* device : { inputdevices::keys1, inputdevices::keys2, inputdevices::powerKey,
                                    inputdevices::touchScreen }) {
            const std::string path = devicetest::root() + device;
            ::unlink(path.c_str());
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        }
        gui.reset();
        Engine::setClock(shiftedClock);
        gui.setModelHooks([] { return 1; }, {});
        gui.initModel();
        children[0] = &recorder;
        page.setChildren(children, 1);
        page.setReactions(reactionTable, nullptr, 1);
        gui.setActivePage(&page);
        // The page has been on the screen a while: the user's keys are meant for it.
        clockShift += Engine::GuiManager::inputSettleMs;
        gui.processEvents();
        matcher.events.clear();
        input = std::make_unique<InputEventHandling>(screenWidth, screenHeight, [this] { ++diverted; });
        // The first poll opens every FIFO, so writers find a reader.
        poll();
    }
    void TearDown() override
    {
        input.reset();
        gui.reset();
        Engine::setClock(nullptr);
    }

    bool poll(bool divert = false, bool block = false)
    {
        locked = input->process(divert, block, false, locked);
        gui.processEvents();
        return locked;
    }

    // Writes records of one device as the kernel would deliver them, in a host run's FIFO form.
    void write(const char* device, const std::vector<input_event>& records)
    {
        std::vector<HostInputRecord> host;
        for (const input_event& event : records) {
            host.emplace_back();
            host.back().type = event.type;
            host.back().code = event.code;
            host.back().value = event.value;
        }
        const int fd = ::open((devicetest::root() + device).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << device;
        const ssize_t bytes = ssize_t(host.size() * sizeof(HostInputRecord));
        EXPECT_EQ(::write(fd, host.data(), size_t(bytes)), bytes);
        ::close(fd);
    }
    void key(const char* device, int code, int value)
    {
        write(device, { input_event { {}, EV_KEY, uint16_t(code), value }, input_event { {}, EV_SYN, SYN_REPORT, 0 } });
    }

    std::vector<std::string> touches()
    {
        std::vector<std::string> result;
        for (const Engine::TouchPoint& p : recorder.points)
            result.push_back(touchText(p));
        return result;
    }

    Engine::GuiManager& gui { Engine::GuiManager::instance() };
    RecordingMatcher matcher;
    Engine::Reaction reaction { nullptr, 0, &matcher, true, nullptr, "recorder" };
    Engine::Reaction* reactionTable[1] { &reaction };
    Engine::Page page { Engine::Page::Descriptor { 0xff000000, 1, 1, 0, 0, "input", "input" } };
    TouchRecorder recorder { screenDescriptor() };
    Engine::Widget* children[1] {};
    std::unique_ptr<InputEventHandling> input;
    bool locked { false };
    int diverted { 0 };
};

TEST_F(InputDevices, EveryKeyOfTheTableReachesTheGuiAsItsPressAndReleaseEvent)
{
    // gui-inject takes a key by its code or by its name in any case, and its help lists each
    // name with its code.
    struct Case {
        int code;
        const char* name;
        uint32_t pressed;
    };
    const Case cases[] = {
        { BTN_0, "SoftUpperLeft", 138 },   { BTN_1, "SoftUpperCenter", 140 }, { BTN_2, "SoftUpperRight", 142 },
        { BTN_3, "SoftLowerLeft", 144 },   { BTN_4, "SoftLowerCenter", 146 }, { BTN_5, "SoftLowerRight", 148 },
        { BTN_6, "UserButton1", 150 },     { BTN_7, "UserButton2", 152 },     { BTN_8, "UserButton3", 154 },
        { KEY_MENU, "Page", 168 },         { KEY_POWER, "Power", 174 },       { KEY_RECORD, "Record", 170 },
        { KEY_SELECT, "Func", 172 },
    };
    std::string help;
    ASSERT_EQ(inject({ "-h" }, &help), 0);
    for (const Case& c : cases) {
        std::string lower = c.name;
        for (char& letter : lower)
            letter = char(std::tolower(static_cast<unsigned char>(letter)));
        for (const std::string& key : { std::to_string(c.code), std::string(c.name), lower }) {
            matcher.events.clear();
            ASSERT_EQ(inject({ "key", key }), 0) << key;
            poll();
            EXPECT_EQ(matcher.events, (std::vector<uint32_t> { c.pressed, c.pressed + 1 })) << "key " << key;
        }
        const std::string row = "  " + std::string(c.name) + std::string(17 - lower.size(), ' ') + std::to_string(c.code);
        EXPECT_NE(help.find(row + "\n"), std::string::npos) << help;
    }
    EXPECT_NE(devicetest::readLog().find("USER Key: Event_ButtonSoftFunctionReleased"), std::string::npos);
}

TEST_F(InputDevices, AutoRepeatAndKeysOutsideTheTablePostNothing)
{
    key(inputdevices::keys1, BTN_0, 2);
    key(inputdevices::keys1, BTN_9, 1);
    key(inputdevices::keys2, KEY_A, 1);
    poll();
    EXPECT_TRUE(matcher.events.empty());
    EXPECT_EQ(InputEventHandling::lookupKey(2 | BTN_0 << 8 | EV_KEY << 24), 0u);
}

TEST_F(InputDevices, UpsideDownSwapsTheSoftKeysDiagonallyAndMirrorsTouches)
{
    input->setRotated180(true);
    const std::pair<int, uint32_t> keys[] = { { BTN_0, softLR }, { BTN_1, 146 }, { BTN_2, 144 }, { BTN_3, 142 },
                                               { BTN_4, 140 },    { BTN_5, softUL }, { BTN_6, user1Pressed } };
    for (const auto& [code, event] : keys) {
        matcher.events.clear();
        key(inputdevices::keys1, code, 1);
        poll();
        EXPECT_EQ(matcher.events, std::vector<uint32_t> { event }) << "key " << code;
    }
    // The far edges stay on the screen: x maps to width - 1 - x.
    ASSERT_EQ(inject({ "tap", "10", "20" }), 0);
    ASSERT_EQ(inject({ "tap", "0", "0" }), 0);
    ASSERT_EQ(inject({ "tap", "479", "799" }), 0);
    poll();
    EXPECT_EQ(touches(), (std::vector<std::string> { "touch 469,779/0", "release 469,779/0", "touch 479,799/0",
                                                      "release 479,799/0", "touch 0,0/0", "release 0,0/0" }));
}

TEST_F(InputDevices, InjectedTapsAndDragsArriveAtScreenCoordinates)
{
    ASSERT_EQ(inject({ "tap", "0", "0" }), 0);
    ASSERT_EQ(inject({ "drag", "100", "200", "140", "180", "2" }), 0);
    // A touch held apart from its lift, as a finger rests on the screen.
    ASSERT_EQ(inject({ "tap", "30", "40", "press" }), 0);
    ASSERT_EQ(inject({ "tap", "30", "40", "release" }), 0);
    poll();
    EXPECT_EQ(touches(), (std::vector<std::string> { "touch 0,0/0", "release 0,0/0", "touch 100,200/0",
                                                      "move 120,190/0", "move 140,180/0", "release 140,180/0",
                                                      "touch 30,40/0", "release 30,40/0" }));
    EXPECT_NE(devicetest::readLog().find("USER Touch: touch/0 at 100x200"), std::string::npos);
}

TEST_F(InputDevices, TheTouchLockSwallowsOnePressAndRelease)
{
    locked = true;
    ASSERT_EQ(inject({ "tap", "50", "60" }), 0);
    EXPECT_FALSE(poll()) << "a tap during the lock ends it";
    EXPECT_TRUE(recorder.points.empty());
    EXPECT_EQ(input->unlockCode(), InputEventHandling::touchUnlockCode);

    // A key press and release unlocks likewise and names the key.
    locked = true;
    ASSERT_EQ(inject({ "key", std::to_string(BTN_6) }), 0);
    EXPECT_FALSE(poll());
    EXPECT_TRUE(matcher.events.empty());
    EXPECT_EQ(input->unlockCode(), BTN_6);

    // A release whose press came before the lock is handled as usual and keeps the lock.
    key(inputdevices::keys1, BTN_7, 1);
    poll();
    locked = true;
    key(inputdevices::keys1, BTN_7, 0);
    EXPECT_TRUE(poll());
    EXPECT_EQ(matcher.events, (std::vector<uint32_t> { 152, 153 }));

    // A move or a lone release during the lock does nothing at all.
    write(inputdevices::touchScreen, { input_event { {}, EV_ABS, ABS_MT_POSITION_X, 301 },
                                       input_event { {}, EV_SYN, SYN_REPORT, 0 } });
    EXPECT_TRUE(poll());
    EXPECT_TRUE(recorder.points.empty());
    EXPECT_TRUE(input->process(false, false, true, false)) << "a query changes nothing";
}

TEST_F(InputDevices, DivertedKeysCallBackWhileThePowerKeyStillPosts)
{
    key(inputdevices::keys1, BTN_0, 1);
    key(inputdevices::keys2, KEY_MENU, 1);
    key(inputdevices::powerKey, KEY_POWER, 1);
    ASSERT_EQ(inject({ "tap", "5", "5" }), 0);
    poll(true);
    EXPECT_EQ(diverted, 2);
    EXPECT_EQ(matcher.events, std::vector<uint32_t> { powerPressed });
    EXPECT_TRUE(recorder.points.empty()) << "diverting keys blocks touches too";

    // Diverting and blocking last one poll only.
    key(inputdevices::keys1, BTN_0, 0);
    poll();
    EXPECT_EQ(matcher.events, (std::vector<uint32_t> { powerPressed, 139 }));
    ASSERT_EQ(inject({ "tap", "5", "5" }), 0);
    poll(false, true);
    key(inputdevices::powerKey, KEY_POWER, 0);
    poll(false, true);
    EXPECT_TRUE(recorder.points.empty());
    EXPECT_EQ(matcher.events.back(), powerReleased);
}

TEST_F(InputDevices, ExtraEventsGoFirstAndSimulatedKeysTakeTheSamePath)
{
    input->setKeyEvent(user1Pressed, 200);
    input->simulateKey(1 | BTN_6 << 8 | EV_KEY << 24);
    EXPECT_NE(devicetest::readLog().find("SIMULATE Key: Event_ButtonSoftUser1Pressed"), std::string::npos);
    input->setKeyEvent(user1Pressed, 0);
    input->simulateKey(0 | BTN_6 << 8 | EV_KEY << 24);
    input->simulateKey(1 | BTN_6 << 8 | EV_KEY << 24);
    gui.processEvents();
    EXPECT_EQ(matcher.events, (std::vector<uint32_t> { 200, user1Pressed, user1Released, user1Pressed }));

    // Locked: the simulated press and release only unlock.
    locked = true;
    input->process(false, false, false, true);
    input->simulateKey(1 | BTN_8 << 8 | EV_KEY << 24);
    input->simulateKey(0 | BTN_8 << 8 | EV_KEY << 24);
    EXPECT_FALSE(input->isLocked());
    gui.processEvents();
    EXPECT_EQ(matcher.events.size(), 4u);
}

TEST_F(InputDevices, InjectRefusesBadArgumentsAndAMissingReader)
{
    for (const std::vector<std::string>& args :
         { std::vector<std::string> {}, { "key" }, { "key", "x" }, { "key", "SoftUpper" }, { "key", "256", "hold" }, { "tap", "1" },
           { "tap", "-1", "5" }, { "tap", "1", "2", "hold" }, { "drag", "1", "2", "3", "4", "0" }, { "swipe" } })
        EXPECT_EQ(inject(args), 2) << (args.empty() ? "" : args[0]);
    input.reset();
    EXPECT_EQ(inject({ "tap", "1", "1" }), 1) << "no GUI reads the touch screen";
}

} // namespace
