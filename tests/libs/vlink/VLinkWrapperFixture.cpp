/*
 * Runs the bus wrapper against scripted motors on a simulated clock. Frames the wrapper sends
 * collect in sent; exchange() passes those beyond the cursor to the motors in onBus and delivers
 * their answers back. tick() advances the clock, runs the wrapper once and exchanges frames, then
 * delivers the motors' control and report frames for the next run to work on. The helpers for
 * joining tick until the wrapper knows the devices, up to a limit.
 */
#include "VLinkWrapperFixture.h"

#include "TestRoot.h"
#include "vlinkcmd.h"
#include "vlinkmotor.h"

#include <cstdarg>
#include <cstdio>

namespace wrappertest {

int VLinkWrapperTest::recordLog(unsigned, const char*, int, const char* format, ...)
{
    // Lines longer than 255 characters are stored cut off, while the returned length is that of
    // the full text.
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logs.emplace_back(text);
    return n;
}

void VLinkWrapperTest::SetUp()
{
    // The fixed paths (the motor dump's) lie under the process's root.
    testsupport::TestRoot::process();
    // The log is static, because the callback is a plain function, and so outlives each test.
    logs.clear();
    focus.identity = { 20, 142, 0x1234 };
    focus.functionKey = VLinkKeyFocus;
    iris.identity = { 21, 142, 0x2345 };
    iris.functionKey = VLinkKeyIris;
    wrapper.setLogCallback(&recordLog);
    wrapper.cycleHook = [this] { ++cycles; };
    wrapper.axisInputHook = [this](VLinkDataTypes::Axis axis, float& position, float&) { position = input[axis]; };
    wrapper.axisEnabledHook = [](VLinkDataTypes::Axis) { return true; };
    wrapper.motorRemovedHook = [this](VLinkDataTypes::Axis axis) { removedAxes.push_back(axis); };
    const std::string name = "Hand unit";
    wrapper.init("500", 134, "3.1.7", &name);
    wrapper.resetTimers();
}

void VLinkWrapperTest::TearDown()
{
    // The core's tables would otherwise keep hooks into this fixture.
    vlink_init(0, 0, 0, nullptr, {}, {}, {});
    const VLinkCommandHandlers none;
    vlink_cmd_init(&none, 0);
}

void VLinkWrapperTest::deliver(const CanFrame& frame)
{
    wrapper.receiveFrame(frame.id, frame.data.data(), frame.dlc, frame.extended);
}

void VLinkWrapperTest::exchange()
{
    while (cursor < sent.size()) {
        // A copy, because delivering an answer may make the wrapper send again, which can
        // reallocate sent.
        const CanFrame frame = sent[cursor++];
        for (peer::Motor* motor : onBus) {
            if (auto answer = motor->answer(frame))
                deliver(*answer);
        }
    }
}

void VLinkWrapperTest::tick()
{
    now += Tick;
    // lastAnnounce starts at 0, so the first tick announces; after that it is every 13th tick, or
    // 208 ms.
    if (now - lastAnnounce >= 200 * Ms) {
        lastAnnounce = now;
        for (peer::Motor* motor : onBus)
            deliver(motor->announce());
    }
    wrapper.run(passThrough, true, dumpMotors);
    exchange();
    for (peer::Motor* motor : onBus) {
        deliver(motor->control());
        deliver(motor->report());
    }
}

int VLinkWrapperTest::listedCount() const
{
    int listed = 0;
    for (int i = 0; i < VLinkWrapper::DeviceCount; ++i)
        listed += wrapper.device(i)->present() ? 1 : 0;
    return listed;
}

void VLinkWrapperTest::ticks(int n)
{
    for (int i = 0; i < n; ++i)
        tick();
}

void VLinkWrapperTest::joinDevice(peer::Motor& device, uint8_t type)
{
    device.identity = { 30, type, 0x0321 };
    device.capabilities = 0;
    onBus = { &device };
    for (int i = 0; i < 100 && !wrapper.hasDevice(); ++i)
        tick();
    ASSERT_TRUE(wrapper.hasDevice());
}

void VLinkWrapperTest::discover()
{
    onBus = { &focus, &iris };
    for (int i = 0; i < 100 && wrapper.motorCount() < 2; ++i)
        tick();
    ticks(20);
    ASSERT_EQ(wrapper.motorCount(), 2);
}

} // namespace wrappertest
