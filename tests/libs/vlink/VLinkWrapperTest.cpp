// The bus wrapper on a recorded bus with scripted motors: discovery into device entries and
// drives, the axis demands of an input hook driving the motors every cycle, a motor that
// leaves resetting its axis, and the device queries that answer with the frames that follow.

#include "BootPeer.h"
#include "MotorPeer.h"
#include "UpdateFileWriter.h"
#include "vlinkcmd.h"
#include "vlinkmotor.h"
#include "vlinkwrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace {

// The process's fixed paths go under a root of its own, set before anything reads it.
struct TestRoot {
    // Holds the created path, so the destructor removes exactly the directory that the constructor
    // made.
    std::filesystem::path dir;
    TestRoot()
    {
        // mkdtemp replaces the six X's in place, so this must be a writable array and not a
        // pointer to a literal. Afterwards the same array holds the real directory name.
        char pattern[] = "/tmp/vlink-wrapper-root-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        dir = pattern;
        // The last argument 1 overwrites a HU_ROOT inherited from the environment, so a run cannot
        // touch a real installation's paths.
        setenv("HU_ROOT", pattern, 1);
    }
    ~TestRoot() { std::filesystem::remove_all(dir); }
};
// An object at namespace scope is built before main starts the tests and destroyed after they have
// finished, so the directory outlives every fixture in this program.
const TestRoot testRoot;

// The test clock counts nanoseconds, so one millisecond is a million units.
constexpr int64_t Ms = 1'000'000;
// With 16 ms per tick the 200 ms announcement comes due on every 13th tick: 12 ticks give 192 ms,
// 13 give 208 ms.
constexpr int64_t Tick = 16 * Ms;

class VLinkWrapperTest : public ::testing::Test {
protected:
    // Static because the log callback is a plain function pointer and cannot carry the fixture.
    // The list is therefore shared by all tests of the process, and SetUp has to empty it.
    static inline std::vector<std::string> logs;
    // The attribute lets the compiler check the arguments against the format. A static member has
    // no hidden object parameter, so the format is number 4 and the variadic part starts at 5.
    static int recordLog(unsigned, const char*, int, const char* format, ...) __attribute__((format(printf, 4, 5)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        // vsnprintf cuts text at 255 characters plus the terminator, but returns the length the
        // full text would have had. A longer message would be stored shortened, and logged() would
        // not match its full text.
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        logs.emplace_back(text);
        return n;
    }
    // Counts whole-string matches, so a test can prove that a message came exactly once and not
    // merely that it came.
    static int logged(const std::string& text) { return int(std::count(logs.begin(), logs.end(), text)); }

    void SetUp() override
    {
        logs.clear();
        // The three values are bus address, device type and serial number. Lookups in the tests
        // use type 142 with serial 0x1234, and the address appears as the sender of texts.
        focus.identity = { 20, 142, 0x1234 };
        focus.functionKey = VLinkKeyFocus;
        iris.identity = { 21, 142, 0x2345 };
        iris.functionKey = VLinkKeyIris;
        wrapper.setLogCallback(&recordLog);
        wrapper.cycleHook = [this] { ++cycles; };
        // The map creates a missing entry as 0, so an axis that a test never set is given position
        // 0. The second float is left as the caller passed it.
        wrapper.axisInputHook = [this](VLinkDataTypes::Axis axis, float& position, float&) { position = input[axis]; };
        wrapper.axisEnabledHook = [](VLinkDataTypes::Axis) { return true; };
        wrapper.motorRemovedHook = [this](VLinkDataTypes::Axis axis) { removedAxes.push_back(axis); };
        const std::string name = "Hand unit";
        // The hooks above are installed before init, so whatever runs from here on already finds
        // them. The serial and the version go in as text and are converted by the wrapper.
        wrapper.init("500", 134, "3.1.7", &name);
        wrapper.resetTimers();
    }

    void TearDown() override
    {
        // The core's tables would otherwise keep hooks into this fixture.
        vlink_init(0, 0, 0, nullptr, {}, {}, {});
        const VLinkCommandHandlers none;
        vlink_cmd_init(&none, 0);
    }

    // The way into the wrapper for all peer traffic. It runs synchronously, so the wrapper may
    // send new frames before this returns.
    void deliver(const CanFrame& frame)
    {
        wrapper.receiveFrame(frame.id, frame.data.data(), frame.dlc, frame.extended);
    }

    // Every frame the unit sent since the last call goes to the peers, their answers back.
    void exchange()
    {
        // The size is read again on each pass because delivering an answer may append frames.
        // These are handled in the same call, until the wrapper has nothing more to say.
        while (cursor < sent.size()) {
            // Copied, not referenced: a frame sent in reaction to deliver() is pushed onto the
            // same vector, which may reallocate and would leave a reference dangling.
            const CanFrame frame = sent[cursor++];
            // Each frame is offered to all peers, as on a real bus. The peer decides whether it is
            // addressed, and an empty result means silence.
            for (peer::Motor* motor : onBus) {
                if (auto answer = motor->answer(frame))
                    deliver(*answer);
            }
        }
    }

    // One loop tick: the peers on the bus announce every 200 ms and report their state.
    void tick()
    {
        // The clock moves before anything else, so announcements and run() of one tick see the
        // same time.
        now += Tick;
        if (now - lastAnnounce >= 200 * Ms) {
            lastAnnounce = now;
            for (peer::Motor* motor : onBus)
                deliver(motor->announce());
        }
        wrapper.run(0, true, dumpMotors);
        exchange();
        // State goes in after run() and the exchange, so a position that a test sets is known to
        // the wrapper at the end of this tick and can first influence run() in the next one.
        for (peer::Motor* motor : onBus) {
            deliver(motor->control());
            deliver(motor->report());
        }
    }

    // Walks the whole device table because entries are marked by present(); a free slot may lie
    // between used ones.
    int listedCount() const
    {
        int listed = 0;
        for (int i = 0; i < VLinkWrapper::DeviceCount; ++i)
            listed += wrapper.device(i)->present() ? 1 : 0;
        return listed;
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    // A device that is no motor joins the bus alone and is listed.
    void joinDevice(peer::Motor& device, uint8_t type)
    {
        // Address 30, serial 0x0321. The query, request and text tests rely on these two numbers,
        // so they must change together.
        device.identity = { 30, type, 0x0321 };
        device.capabilities = 0;
        // Replaces the whole bus. The list holds bare pointers, often to a peer on the test's own
        // stack, so that peer must live as long as ticks are run.
        onBus = { &device };
        // The limit of 100 ticks, 1.6 s of test time, makes a device that is never listed fail the
        // assertion below instead of hanging the test.
        for (int i = 0; i < 100 && !wrapper.hasDevice(); ++i)
            tick();
        // A fatal assertion returns from this helper alone. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        ASSERT_TRUE(wrapper.hasDevice());
    }

    // Both motors join and the unit takes control of them.
    void discover()
    {
        onBus = { &focus, &iris };
        // Ends as soon as both motors are counted; otherwise it gives up after 1.6 s of test time
        // and the assertion below reports it.
        for (int i = 0; i < 100 && wrapper.motorCount() < 2; ++i)
            tick();
        // Another 320 ms after both motors are counted, time for control and state reports to pass
        // before a test looks at the drives.
        ticks(20);
        ASSERT_EQ(wrapper.motorCount(), 2);
    }

    // Grows for the whole test and is not trimmed by exchange(). The cursor marks what the peers
    // have already seen, so clearing this list means setting the cursor back to 0 too.
    std::vector<CanFrame> sent;
    size_t cursor { 0 };
    int64_t now { 1'000 * Ms };
    // Starts at 0 while the clock starts at 1000 ms, so the very first tick already announces the
    // peers.
    int64_t lastAnnounce { 0 };
    int cycles { 0 };
    bool dumpMotors { false };
    // Keyed by the axis as an int. Values are fractions of the full travel, from 0.0 to 1.0.
    std::map<int, float> input;
    std::vector<VLinkDataTypes::Axis> removedAxes;
    peer::Motor focus;
    peer::Motor iris;
    std::vector<peer::Motor*> onBus;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the frame
    // list and the clock used by these callbacks exist for the wrapper's whole life.
    VLinkWrapper wrapper {
        [this](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
            CanFrame frame;
            frame.id = id;
            frame.extended = extended;
            frame.dlc = length;
            // The frame takes its own copy of the bytes, so the sender's buffer need not outlive
            // the call. The length must fit the frame's data array.
            std::copy(data, data + length, frame.data.begin());
            sent.push_back(frame);
        },
        [] {}, [] { return false; }, [this] { return now; }
    };
};

TEST_F(VLinkWrapperTest, TwoMotorsAreListedAndTakenByTheFocusAndIrisDrives)
{
    discover();
    EXPECT_TRUE(wrapper.hasDevice());
    EXPECT_TRUE(wrapper.hasMotor());
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Focus), VLinkDataTypes::Focus);
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Iris), VLinkDataTypes::Iris);
    // 0 means that no motor serves the axis, so 0 cannot be a real axis number here.
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Zoom), 0);
    // Arguments are serial, then type. The device lookups such as getDeviceName take them the
    // other way round, and with plain integers the compiler does not notice a swap.
    const AxDrive* focusDrive = wrapper.findMotor(0x1234, 142);
    ASSERT_NE(focusDrive, nullptr);
    EXPECT_EQ(focusDrive->axis(), VLinkDataTypes::Focus);
    ASSERT_NE(wrapper.findMotor(0x2345, 142), nullptr);
    EXPECT_EQ(wrapper.findMotor(0x2345, 142)->axis(), VLinkDataTypes::Iris);
    EXPECT_EQ(wrapper.findMotor(0x9999, 142), nullptr);
    const auto presentOn = [](VLinkDataTypes::Axis axis) {
        return [axis](const AxDrive& d) { return d.present() && d.axis() == axis; };
    };
    // The address is compared, so findDrive must return the wrapper's own drive object and not a
    // copy. Index 1 is the iris drive.
    EXPECT_EQ(wrapper.findDrive(presentOn(VLinkDataTypes::Iris)), &wrapper.drive(1));
    // A Zoom drive does exist, but without a motor it is not present, so the predicate rejects it.
    EXPECT_EQ(wrapper.findDrive(presentOn(VLinkDataTypes::Zoom)), nullptr);

    // Each motor is listed once as a device, however often it announces.
    EXPECT_EQ(listedCount(), 2);
    // Type first, then serial. An unlisted serial gives an empty text, as the next line shows.
    EXPECT_FALSE(wrapper.getDeviceName(142, 0x1234).empty());
    EXPECT_EQ(wrapper.getDeviceName(142, 0x7777), "");
    EXPECT_GT(cycles, 0);
}

TEST_F(VLinkWrapperTest, AMotorMountedBeforeItsDriveTookItIsListedOnce)
{
    onBus = { &focus };
    // No axis control: the knot mounts while no drive has the motor yet.
    for (int i = 0; i < 40; ++i) {
        now += Tick;
        if (now - lastAnnounce >= 200 * Ms) {
            lastAnnounce = now;
            deliver(focus.announce());
        }
        // The second argument false withholds axis control, unlike in tick(). No control or state
        // reports are delivered either, so the motor is known from its announcements alone.
        wrapper.run(0, false, false);
        exchange();
    }
    // 40 ticks of 16 ms bring four announcements, on ticks 1, 14, 27 and 40, and still no device
    // entry is made.
    EXPECT_EQ(listedCount(), 0);
    // The normal tick now allows axis control, so the drive takes the motor that is already
    // mounted. The entry must appear once, not once for mounting and once for taking.
    ticks(20);
    EXPECT_EQ(wrapper.motorCount(), 1);
    EXPECT_EQ(listedCount(), 1);
}

TEST_F(VLinkWrapperTest, TheAxisDemandDrivesEachMotorEveryCycle)
{
    discover();
    struct Step {
        float focus;
        float iris;
    };
    // The steps move the two axes in different directions and reach both ends, so swapped axes or
    // a demand stuck at an old value would show.
    for (const Step& step : { Step { 0.25f, 0.5f }, Step { 0.75f, 0.1f }, Step { 0.0f, 1.0f } }) {
        input[VLinkDataTypes::Focus] = step.focus;
        input[VLinkDataTypes::Iris] = step.iris;
        // Old demands are dropped after the new input is set, so the list holds just what the next
        // three ticks send.
        focus.demands.clear();
        iris.demands.clear();
        ticks(3);
        ASSERT_GE(focus.demands.size(), 3u) << "a demand every cycle";
        ASSERT_GE(iris.demands.size(), 3u);
        // The bus carries the position as a 16-bit fraction: 0.25 becomes 0.25 * 65535 = 16383.75.
        // The tolerance of 2 absorbs rounding.
        EXPECT_NEAR(focus.demands.back().value2, step.focus * 65535.0f, 2.0f) << step.focus;
        EXPECT_NEAR(iris.demands.back().value2, step.iris * 65535.0f, 2.0f) << step.iris;
    }
}

TEST_F(VLinkWrapperTest, AMotorThatLeavesResetsItsAxis)
{
    discover();
    // The focus motor gets no more frames and sends none. Nothing tells the wrapper that it left,
    // so the removal has to come from its silence.
    onBus = { &iris };
    // Waits at most 300 ticks, 4.8 s of test time, for the silent motor to be dropped.
    for (int i = 0; i < 300 && wrapper.motorCount() > 1; ++i)
        tick();
    EXPECT_EQ(wrapper.motorCount(), 1);
    // Comparing the whole list proves that the hook ran once, for Focus, and not for the iris that
    // stayed.
    EXPECT_EQ(removedAxes, std::vector<VLinkDataTypes::Axis> { VLinkDataTypes::Focus });
    EXPECT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Focus), 0);
    EXPECT_EQ(wrapper.findMotor(0x1234, 142), nullptr);
    // The message prints the serial in decimal: 0x1234 is 4660.
    EXPECT_EQ(logged("Removed motor: Id: 142, serNr: 4660"), 1);
    EXPECT_EQ(wrapper.getDeviceName(142, 0x1234), "");

    // The iris motor is driven on.
    input[VLinkDataTypes::Iris] = 0.5f;
    iris.demands.clear();
    ticks(2);
    ASSERT_FALSE(iris.demands.empty());
    // 0.5 * 65535 is 32767.5, so either rounding lies within the tolerance.
    EXPECT_NEAR(iris.demands.back().value2, 32767.0f, 2.0f);
}

TEST_F(VLinkWrapperTest, OnlyMotorBusFramesReachTheCore)
{
    const unsigned char data[8] {};
    // A standard frame with an 11-bit id, refused although its payload is a full eight bytes.
    wrapper.receiveFrame(0x123, data, 8, false);
    wrapper.receiveFrame(0x18000000u, data, 8, true);  // bit 27: the camera protocol's
    // The counter stays at 0, so both frames were turned away before being counted and not merely
    // ignored later.
    EXPECT_EQ(wrapper.frameCount(), 0u);
    EXPECT_FALSE(wrapper.hasDevice());
}

struct QueryCase {
    const char* name;
    uint8_t type;
    // The command code under which the scripted device looks up its answer. It must match the one
    // that the getter sends, or the call would stay pending.
    uint16_t code;
    // A pointer to member lets one test body run against each getter of this signature: result,
    // serial, type.
    int (VLinkWrapper::*query)(int&, uint16_t, uint8_t);
};

class VLinkQueryTest : public VLinkWrapperTest, public testing::WithParamInterface<QueryCase> {};

// The loop cannot wait for an answer: the first call sends the query and reports it pending,
// the answer comes in with the frames that follow, and the next call reports it.
TEST_P(VLinkQueryTest, AQueryReportsItsAnswerOnlyOnceItArrived)
{
    const QueryCase& c = GetParam();
    peer::Motor modem;
    // Scripts the reply: asked for this code, the device answers 5.
    modem.answers[c.code] = 5;
    ASSERT_NO_FATAL_FAILURE(joinDevice(modem, c.type));

    // 99 is neither the failure value -1 nor the answer 5, so a call that forgot to write the
    // result would be noticed.
    int out = 99;
    // Pending also sets the result to -1, so a caller that ignores the return value does not read
    // an old number as an answer.
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, c.type), VLinkWrapper::RequestPending);
    EXPECT_EQ(out, -1);
    ticks(3);
    // Same arguments as the first call. They identify the waiting reply, and 1 reports that it was
    // taken.
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, c.type), 1);
    EXPECT_EQ(out, 5);

    // Not the device's kind, or no such device: failure at once.
    EXPECT_EQ((wrapper.*c.query)(out, 0x0321, 0x42), 0);
    // The result held 5 a moment ago. Being -1 now proves that refusal overwrites it too.
    EXPECT_EQ(out, -1);
    EXPECT_EQ((wrapper.*c.query)(out, 0x0999, c.type), 0);
    EXPECT_EQ(out, -1);
}

// The last argument turns the case name into the test name. GoogleTest accepts letters, digits and
// underscores there and needs the names to be unique.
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
    // The value as the caller passes it. The bus form may differ, so it is listed separately
    // below.
    int value;
    uint16_t code;
    uint32_t sent;  // the value on the bus
    // Reads back what the wrapper stored for the device, without any bus traffic of its own being
    // expected; -1 stands for nothing stored.
    int (VLinkWrapper::*kept)(uint16_t, uint8_t);
    int keptAfter;  // -1: a value the device cannot hold is not kept
};

// GoogleTest finds this by argument lookup and prints the name for a failed case. Without it the
// report would show the raw bytes of the struct.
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
    // Counts afresh on each call, as it captures the peer by reference. Code and value must both
    // match, so other commands sent to the device do not disturb the count.
    const auto sentToModem = [&] {
        return std::count_if(modem.executed.begin(), modem.executed.end(),
                             [&](const auto& e) { return e.code == c.code && e.value == c.sent; });
    };

    // The first call sends and returns at once. The ticks after it carry the command out and the
    // acknowledgement back.
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, c.type), VLinkWrapper::RequestPending);
    ticks(3);
    EXPECT_EQ(sentToModem(), 1);
    EXPECT_EQ((wrapper.*c.kept)(0x0321, c.type), -1) << "nothing kept before the call that takes the reply";
    // The repeated call takes the waiting acknowledgement and, at that moment, stores the value.
    // Arrival alone stores nothing, as the check before shows.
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
    // The refused calls cover an unknown serial with the right type, and the right serial with a
    // wrong type. Both parts must match a listed device.
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0999, c.type), 0);
    EXPECT_EQ((wrapper.*c.request)(c.value, 0x0321, 0x42), 0);
    ticks(3);
    EXPECT_EQ(sentToModem(), 0);
}

// Region values travel plain, while OEM values carry their complement in the upper half: for 2
// that is 0xFFFD, giving 0xFFFD0002. The out-of-range cases are still sent and acknowledged with
// 1; they differ only in what is kept, -1.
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
    // The upper 16 bits are the inverted value: ~0x0007 is 0xFFF8, so 0xFFF80007 is expected on
    // the bus.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    ticks(3);
    ASSERT_FALSE(modem.executed.empty());
    const bool sent = std::any_of(modem.executed.begin(), modem.executed.end(),
                                  [](const auto& e) { return e.code == 0x801 && e.value == 0xFFF80007u; });
    EXPECT_TRUE(sent);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), 1);
    // A reply to one value does not answer a request of another.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    // The reply to 0x0007 has arrived by now but is left untaken, which sets up the request of
    // another value that follows.
    ticks(3);
    EXPECT_EQ(wrapper.requestGuardedValue(0x0100, 0x0321, 0x42), VLinkWrapper::RequestPending);
    // No tick lies between the two calls, so no frame could have come. The repeat must stay
    // pending and must not settle for the older reply.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0100, 0x0321, 0x42), VLinkWrapper::RequestPending)
        << "its own reply has not come yet";
    // The request of 0x0100 replaced the earlier one, so the old reply to 0x0007 is gone and this
    // call asks anew.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0007, 0x0321, 0x42), VLinkWrapper::RequestPending);
    // An unlisted serial is refused outright, before the value matters.
    EXPECT_EQ(wrapper.requestGuardedValue(0x0999, 0x0999, 0x42), VLinkWrapper::RequestRefused);
}

// Two devices of one kind with different answers: each call reports its own device's reply.
TEST_F(VLinkWrapperTest, RepliesAreKeptPerDevice)
{
    peer::Motor first;
    first.identity = { 30, 0xC1, 0x0321 };
    first.capabilities = 0;
    // The two devices share type and command code and differ only in address, serial and answer,
    // so a reply filed under type or code alone would be mixed up.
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
    // The first device's answer has arrived but has not been taken. Asking the second must neither
    // consume nor report it.
    EXPECT_EQ(wrapper.getOemVersion(out, 0x0322, 0xC1), VLinkWrapper::RequestPending)
        << "the first device's reply is not the second's";
    EXPECT_EQ(out, -1);
    // The first reply survived the second device's query in between.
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
    // Sets the motor's position, lets three ticks carry the report to the wrapper and then
    // captures. Without the ticks the capture would work with the previous position.
    const auto captureAt = [&](peer::Motor& motor, VLinkDataTypes::Axis axis, uint16_t position) {
        motor.position = position;
        ticks(3);
        EXPECT_TRUE(wrapper.captureSoftLimit(axis));
    };
    captureAt(focus, VLinkDataTypes::Focus, 10000);
    captureAt(focus, VLinkDataTypes::Focus, 40000);
    ASSERT_TRUE(wrapper.isSoftLimitActive(VLinkDataTypes::Focus)) << "two points make soft limits";
    captureAt(iris, VLinkDataTypes::Iris, 10000);  // half a capture

    // Checked before the reset so that the true below is known to come from it.
    EXPECT_FALSE(wrapper.knobLimit().abort);
    wrapper.requestDriveReset();
    EXPECT_TRUE(wrapper.knobLimit().abort);
    // One new point after the reset. Had the old limits survived, the axis would still count as
    // limited; now it is the first half of a new pair.
    captureAt(focus, VLinkDataTypes::Focus, 20000);
    EXPECT_FALSE(wrapper.isSoftLimitActive(VLinkDataTypes::Focus));
    // Without active soft limits the getters fall back to the motor's own end limits.
    EXPECT_EQ(wrapper.getLowerSoftLimit(VLinkDataTypes::Focus), wrapper.getLowerLimit(VLinkDataTypes::Focus));
    EXPECT_EQ(wrapper.getUpperSoftLimit(VLinkDataTypes::Focus), wrapper.getUpperLimit(VLinkDataTypes::Focus));

    // The iris's half capture is gone: its next two points start afresh.
    captureAt(iris, VLinkDataTypes::Iris, 40000);
    // A second point at the same place spans no range and so activates nothing. The following one
    // at 10000 does, since it differs from 40000.
    captureAt(iris, VLinkDataTypes::Iris, 40000);
    EXPECT_FALSE(wrapper.isSoftLimitActive(VLinkDataTypes::Iris));
    captureAt(iris, VLinkDataTypes::Iris, 10000);
    EXPECT_TRUE(wrapper.isSoftLimitActive(VLinkDataTypes::Iris));
}

TEST_F(VLinkWrapperTest, TheMotorDumpWritesEveryMotorsPositionOncePerRun)
{
    discover();
    // Positions are 16-bit fractions of the travel: 16384 is about 0.25 and 49151 about 0.75, the
    // values looked for in the file.
    focus.position = 16384;
    iris.position = 49151;
    // Delivers the new positions before dumping starts, so no line can still show the old ones.
    ticks(3);
    // Lies under the directory that HU_ROOT names, where the wrapper writes the dump.
    const std::filesystem::path folder = testRoot.dir / "tmp";
    const std::filesystem::path dump = folder / "motor";
    // Removes the folder itself, so opening the file must fail during the first two runs.
    std::filesystem::remove_all(folder);

    // No folder for the file: no line, and the next run tries again.
    dumpMotors = true;
    ticks(2);
    EXPECT_FALSE(std::filesystem::exists(dump));
    std::filesystem::create_directories(folder);
    // Four runs with the folder in place must give four lines. The two runs before it existed must
    // not be made up for later.
    ticks(4);
    dumpMotors = false;
    // One run with the dump switched off closes the file, so the lines are complete on disk before
    // they are read.
    ticks(1);

    std::ifstream in(dump);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::istringstream fields(line);
        long long micros = -1;
        fields >> micros;
        EXPECT_GE(micros, 0) << line;
        // 10^12 ns are 10^9 microseconds, so the stamp wraps after 1000 s and stays below this
        // bound.
        EXPECT_LT(micros, 1'000'000'000) << "nanoseconds modulo 10^12, in microseconds";
        std::vector<float> positions;
        // Reads numbers until one fails. The eof check after it tells the end of the line apart
        // from text that is no number.
        for (float p; fields >> p;)
            positions.push_back(p);
        EXPECT_TRUE(fields.eof()) << line;
        // Sorted so that the test does not depend on the order in which the motors are written.
        std::sort(positions.begin(), positions.end());
        ASSERT_EQ(positions.size(), 2u) << line;
        EXPECT_NEAR(positions[0], 0.25f, 1e-4f);
        EXPECT_NEAR(positions[1], 0.75f, 1e-4f);
    }
    EXPECT_EQ(lines, 4);

    // Switched off the file is closed: switched on again it starts anew.
    dumpMotors = true;
    ticks(1);
    in = std::ifstream(dump);
    lines = 0;
    while (std::getline(in, line))
        ++lines;
    // One line instead of five: reopening truncates the earlier dump. The dump is still switched
    // on while this reads, so a line must also reach the file within its own run.
    EXPECT_EQ(lines, 1);
}

struct DefaultCase {
    const char* name;
    // Wraps getters and operations of different return types in one signature; the cases cast bool
    // results to int so that a single comparison serves all.
    std::function<int(VLinkWrapper&, int axis)> call;
    int absent; // without a present drive for the axis
};

void PrintTo(const DefaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkAxisDefaultTest : public VLinkWrapperTest, public testing::WithParamInterface<DefaultCase> {};

// Zoom has a drive without a motor, ZVJ has no drive at all, 9 is no axis.
TEST_P(VLinkAxisDefaultTest, AnAxisWithoutAMotorGivesTheDefault)
{
    const DefaultCase& c = GetParam();
    discover();
    // 9 and -1 check the bounds on both sides: an unchecked index would read outside the drives.
    // Each call must still give the same default as an axis whose motor is missing.
    for (int axis : { int(VLinkDataTypes::Zoom), int(VLinkDataTypes::ZVJ), 9, -1 })
        EXPECT_EQ(c.call(wrapper, axis), c.absent) << "axis " << axis;
}

// The defaults are not all 0: torque gives 2, side 1 and the converted positions -1, which cannot
// be mistaken for a converted position of 0. Operations report 0, that is, not done.
INSTANTIATE_TEST_SUITE_P(
    Axes, VLinkAxisDefaultTest,
    testing::Values(DefaultCase { "Torque", [](VLinkWrapper& w, int a) { return w.getTorque(a); }, 2 },
                    DefaultCase { "Side", [](VLinkWrapper& w, int a) { return w.getMotorSide(a); }, 1 },
                    DefaultCase { "Position", [](VLinkWrapper& w, int a) { return w.getMotorPosition(a); }, 0 },
                    DefaultCase { "ConvertedPosition", [](VLinkWrapper& w, int a) { return w.getConvertedPosition(a); },
                                  -1 },
                    DefaultCase { "ConvertedUpperLimit",
                                  [](VLinkWrapper& w, int a) { return w.getConvertedUpperLimit(a); }, -1 },
                    DefaultCase { "UpperSoftLimit", [](VLinkWrapper& w, int a) { return w.getUpperSoftLimit(a); }, 0 },
                    DefaultCase { "ConversionByte", [](VLinkWrapper& w, int a) { return w.getConversionByte(a); }, 0 },
                    DefaultCase { "StartCalibration", [](VLinkWrapper& w, int a) { return int(w.startCalibration(a)); },
                                  0 },
                    DefaultCase { "CalibrationRequest",
                                  [](VLinkWrapper& w, int a) { return int(w.flagCalibrationRequest(a)); }, 0 },
                    DefaultCase { "CaptureSoftLimit", [](VLinkWrapper& w, int a) { return int(w.captureSoftLimit(a)); },
                                  0 },
                    DefaultCase { "Ready", [](VLinkWrapper& w, int a) { return int(w.isMotorReady(a)); }, 0 },
                    DefaultCase { "Suspend", [](VLinkWrapper& w, int a) { return int(w.suspendMotor(a)); }, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLinkWrapperTest, ThePerAxisOperationsReachThePresentDrives)
{
    discover();
    // Three answers are told apart: 1 for a drive with its motor, 2 for a drive without one and 0
    // for an axis that has no drive. The enabling hook says true for all axes, so it does not
    // cause the difference.
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::Focus), 1);
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::Zoom), 2);
    EXPECT_EQ(wrapper.getAxisEnableState(VLinkDataTypes::ZVJ), 0);
    EXPECT_TRUE(wrapper.isMotorReady(VLinkDataTypes::Focus));
    EXPECT_EQ(wrapper.getConversionByte(VLinkDataTypes::Focus), 60); // the larger motor's gearing
    EXPECT_TRUE(wrapper.suspendMotor(VLinkDataTypes::Iris));
    // Looks at the drive itself, index 1 for the iris, to show that the call changed the drive's
    // state and did not merely return true.
    EXPECT_TRUE(wrapper.drive(1).suspended());
    EXPECT_TRUE(wrapper.resumeMotor(VLinkDataTypes::Iris));
    EXPECT_FALSE(wrapper.drive(1).suspended());

    wrapper.releaseMotors(false, false);
    EXPECT_EQ(logged("Disconnecting Focus motor and keep it only as devices"), 1);
    EXPECT_EQ(logged("Disconnecting Iris motor and keep it only as devices"), 1);
    // Releasing ends the control of the motors; the snapshot shows it at once, without another
    // tick.
    EXPECT_FALSE(wrapper.getMotorSnapshot()[0].controlled);
    EXPECT_FALSE(wrapper.getMotorSnapshot()[1].controlled);
}

TEST_F(VLinkWrapperTest, DeviceLookupsOfUnlistedDevicesGiveEmptyRecords)
{
    discover();
    // Addresses are compared because the getters return references. For an unlisted device they
    // give a shared empty record, so the caller needs no null check but can still recognise the
    // miss.
    EXPECT_EQ(&wrapper.getSwVersion(142, 0x7777), &VLinkWrapper::EMPTY_SW_VER);
    EXPECT_EQ(&wrapper.getBootloaderVersion(142, 0x7777), &VLinkWrapper::EMPTY_BOOTLOADER_VER);
    EXPECT_EQ(&wrapper.getSecondSwVersion(142, 0x7777), &VLinkWrapper::EMPTY_SECOND_SW_VER);
    EXPECT_NE(&wrapper.getSwVersion(142, 0x1234), &VLinkWrapper::EMPTY_SW_VER);
    EXPECT_EQ(wrapper.getMotorScale(0x7777, 142), 0u);
    EXPECT_EQ(wrapper.takeUpdateFlag(0x7777, 142), 0);
    EXPECT_EQ(wrapper.getDeviceInfoText(142, 0x7777), "");
    // A listed device without an info text reads "Unknown device", while an unlisted one above
    // gives an empty text. Callers can tell the two apart.
    EXPECT_EQ(wrapper.getDeviceInfoText(142, 0x1234), "Unknown device");

    EXPECT_EQ(wrapper.sendUserTrigger(0x7777, 142), 0);
    // Discovery has already made the motor execute commands; clearing them leaves what follows the
    // trigger.
    focus.executed.clear();
    EXPECT_EQ(wrapper.sendUserTrigger(0x1234, 142), 1);
    ticks(3);
    const bool triggered = std::any_of(focus.executed.begin(), focus.executed.end(),
                                       [](const auto& e) { return e.code == 0x809; });
    EXPECT_TRUE(triggered);
}

// A bus tool finds a listed device, the motor slot of each of a knot's motors, and knots that
// have not told their version.
TEST_F(VLinkWrapperTest, TheDeviceSlotAndVersionLookupsFindWhatTheBusHolds)
{
    // Set before discovery, so that the motor joins as a knot with two motors and gets a slot for
    // each.
    focus.identity.motors = 2;
    discover();
    const VLinkDevice* device = wrapper.findDevice(0x1234, 142);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->knotSerial(), 0x1234);
    EXPECT_EQ(wrapper.findDevice(0x1234, 143), nullptr);
    EXPECT_EQ(wrapper.findDevice(0x7777, 142), nullptr);

    const Knot& knot = *device->knot();
    for (uint8_t index : { 0, 1 }) {
        const MotorUserSlot* slot = VLinkWrapper::motorSlotOfKnot(knot, index);
        ASSERT_NE(slot, nullptr) << int(index);
        // The slot points back at this very knot, so a slot with the right index but of another
        // knot would fail.
        EXPECT_EQ(slot->user, &knot);
        EXPECT_EQ(slot->motorIndex, index);
    }
    EXPECT_EQ(VLinkWrapper::motorSlotOfKnot(knot, 2), nullptr) << "the knot has two motors";
    // Without an index the lookup means motor 0.
    EXPECT_EQ(VLinkWrapper::motorSlotOfKnot(knot), VLinkWrapper::motorSlotOfKnot(knot, 0));

    struct Case {
        uint8_t major, minor, patch;
        bool zero;
    };
    // One nonzero part at a time, so a check that skipped major, minor or patch would fail in
    // exactly one case.
    for (const Case& c : { Case { 0, 0, 0, true }, Case { 0, 0, 1, false }, Case { 0, 1, 0, false },
                           Case { 1, 0, 0, false } }) {
        // A bare knot that was never on the bus is enough, because the function is static and
        // looks just at the version it is given.
        Knot k;
        k.major = c.major;
        k.minor = c.minor;
        k.patch = c.patch;
        EXPECT_EQ(VLinkWrapper::reportsVersionZero(k), c.zero) << int(c.major) << int(c.minor) << int(c.patch);
    }
    EXPECT_FALSE(VLinkWrapper::reportsVersionZero(knot)) << "the focus motor announces 2.5.33";
}

TEST_F(VLinkWrapperTest, BadIdentityTextsFallBackToSerialOneAndVersionZero)
{
    // Three ways to be no serial: trailing text, nothing at all, and 70000, which exceeds the
    // 16-bit maximum of 65535.
    for (const char* serial : { "12x", "", "70000" }) {
        // Cleared per pass so that the count of 1 below holds for each text and does not add up
        // over the three.
        logs.clear();
        // "3.1" lacks the third part, so the version is refused as a whole instead of becoming
        // 3.1.0.
        wrapper.init(serial, 134, "3.1", nullptr);
        EXPECT_EQ(logged("Couldn't convert serial number. Setting it to 1"), 1) << serial;
        EXPECT_EQ(logged("Couldn't convert version, setting version to 0.0.0"), 1);
    }
    // The unit announces itself as serial 1, version 0.0.0.
    sent.clear();
    // Must go back together with the emptied list; a cursor beyond its end would make exchange()
    // skip new frames.
    cursor = 0;
    // The peer list is empty here, so the recorded frames come from the unit alone.
    ticks(20);
    bool announced = false;
    for (const CanFrame& f : sent) {
        const peer::Heard h = peer::hear(f);
        if (h.kind == 0 && h.subkind == 0 && h.data.size() == 8) {
            announced = true;
            // The serial is in the last two bytes, low byte first: 01 00 reads as 1.
            EXPECT_EQ(h.data[6] | h.data[7] << 8, 1);
            EXPECT_EQ(h.data[1] & 0x0F, 0);
        }
    }
    EXPECT_TRUE(announced);
}

// ---- Filter device ---------------------------------------------------------------------------

using Command = std::pair<uint16_t, uint32_t>;

struct FilterCase {
    const char* name;
    int mode;       // as the motor reports it
    uint8_t state;  // bit 3 the filter is set, bit 4 the safe area is on
    std::function<void(VLinkWrapper&)> act;
    // Empty means that no filter command may be sent at all, which is checked as strictly as a
    // wrong one.
    std::optional<Command> sent;  // the command, or nothing
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkFilterTest : public VLinkWrapperTest, public testing::WithParamInterface<FilterCase> {
protected:
    void joinFilter()
    {
        filter.identity = { 22, 142, 0x3456 };
        filter.functionKey = VLinkKeyFilter;
        onBus = { &filter };
        // The filter is the sole motor on the bus, so one counted motor is enough to stop waiting.
        for (int i = 0; i < 100 && wrapper.motorCount() < 1; ++i)
            tick();
        ticks(10);
        ASSERT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Filter), VLinkDataTypes::Filter);
    }
    // The state byte of the filter motor's slot, as its status reports would leave it.
    void report(int mode, uint8_t state)
    {
        // Finds the slot by the motor's bus address 22. Free slots and slots without a user are
        // skipped, so calling this before the filter joined changes nothing.
        for (int i = 0; i < VLinkMotorSlotCount; ++i) {
            MotorUserSlot* slot = vlink_motor_slot(i);
            // Keeps the low three bits, puts the state in bits 3 and 4 and the mode from bit 5 up.
            // Mode 2 with state 0x18 gives 0x40 | 0x18 = 0x58 plus the kept bits.
            if (slot && slot->user && slot->user->address == 22)
                slot->specialFlags = uint8_t((slot->specialFlags & 0x07) | state | mode << 5);
        }
    }
    peer::Motor filter;
};

TEST_P(VLinkFilterTest, TheFilterCommandsFollowItsModeAndState)
{
    const FilterCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(joinFilter());
    // Written straight into the slot, and no tick runs before the command is issued, so a status
    // report cannot overwrite the state in between.
    report(c.mode, c.state);
    EXPECT_EQ(wrapper.getCinefadeMode(), c.mode);
    filter.executed.clear();
    c.act(wrapper);
    ticks(3);
    // The device layer asks the motor other things meanwhile: only the filter's own count.
    std::vector<Command> commands;
    for (const auto& e : filter.executed) {
        if (e.code == 0x407 || e.code == 0x408)
            commands.emplace_back(e.code, e.value);
    }
    // Comparing whole lists also fails when the right command is sent twice or comes with an extra
    // one.
    if (c.sent)
        EXPECT_EQ(commands, std::vector<Command> { *c.sent });
    else
        EXPECT_TRUE(commands.empty());
}

const auto setOn = [](VLinkWrapper& w) { w.setCinefade(true); };
const auto setOff = [](VLinkWrapper& w) { w.setCinefade(false); };
const auto safeOn = [](VLinkWrapper& w) { w.setCinefadeSafeArea(true); };
const auto safeOff = [](VLinkWrapper& w) { w.setCinefadeSafeArea(false); };
const auto stepDown = [](VLinkWrapper& w) { w.stepCinefade(true); };
const auto stepUp = [](VLinkWrapper& w) { w.stepCinefade(false); };
// The 0x407 value is the mode in the low bits plus 0x100 for the filter and 0x1000 for the safe
// area: mode 2 with the filter on is 0x102. Switching on what is already on sends the word without
// its bit, and the other function's bit is carried over. Steps are signed 16-bit: 0xFE0C is -500
// in mode 0, 0xFF9C is -100 in mode 1.
INSTANTIATE_TEST_SUITE_P(
    Filter, VLinkFilterTest,
    testing::Values(FilterCase { "CinefadeOn", 2, 0, setOn, Command { 0x407, 0x102 } },
                    FilterCase { "CinefadeOnWhileSet", 2, 0x08, setOn, Command { 0x407, 0x002 } },
                    FilterCase { "CinefadeOffInTheSafeArea", 2, 0x10, setOff, Command { 0x407, 0x1002 } },
                    FilterCase { "CinefadeOutsideItsMode", 1, 0, setOn, std::nullopt },
                    FilterCase { "SafeAreaOnVariNd", 1, 0, safeOn, Command { 0x407, 0x1001 } },
                    FilterCase { "SafeAreaAlreadyOn", 1, 0x10, safeOn, Command { 0x407, 0x0001 } },
                    FilterCase { "SafeAreaOffWhileSet", 2, 0x08, safeOff, Command { 0x407, 0x0102 } },
                    FilterCase { "SafeAreaRotapola", 0, 0, safeOn, std::nullopt },
                    FilterCase { "StepDownRotapola", 0, 0, stepDown, Command { 0x408, 0xFE0C } },
                    FilterCase { "StepDownVariNd", 1, 0, stepDown, Command { 0x408, 0xFF9C } },
                    FilterCase { "StepUpCinefade", 2, 0, stepUp, Command { 0x408, 100 } },
                    FilterCase { "ModeToVariNd", 2, 0, [](VLinkWrapper& w) { w.setCinefadeMode(1, 0x3456, 142); },
                                 Command { 0x407, 1 } },
                    FilterCase { "NoSuchMode", 2, 0, [](VLinkWrapper& w) { w.setCinefadeMode(3, 0x3456, 142); },
                                 std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLinkFilterTest, AnUnknownModeKeepsTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(joinFilter());
    report(1, 0);
    EXPECT_EQ(wrapper.getCinefadeMode(), 1);
    // 5 still fits the three mode bits but names no known mode, so it reaches the wrapper
    // undamaged and must be refused there.
    report(5, 0);
    EXPECT_EQ(wrapper.getCinefadeMode(), 1);
    // The mode was read once while it was unknown, so there is one message.
    EXPECT_EQ(logged("Unknown Cinefade Mode received"), 1);
    // 0x18 sets bits 3 and 4 together, the filter and the safe area.
    report(2, 0x18);
    EXPECT_TRUE(wrapper.isCinefadeSet());
    EXPECT_TRUE(wrapper.isCinefadeSafeArea());
}

TEST_F(VLinkWrapperTest, WithoutAFilterMotorTheFilterOperationsDoNothing)
{
    discover();
    // Reading the mode throws when there is no filter motor, so callers must be ready for it. The
    // operations and the other getters below stay quiet and give false or 0.
    EXPECT_THROW(wrapper.getCinefadeMode(), std::runtime_error);
    EXPECT_EQ(logged("Can't read cinefade mode"), 1);
    focus.executed.clear();
    iris.executed.clear();
    wrapper.setCinefade(true);
    wrapper.stepCinefade(true);
    wrapper.setCinefadeSafeArea(true);
    // Names a listed motor that is no filter. Being on the bus is not enough to receive a filter
    // command.
    wrapper.setCinefadeMode(1, 0x1234, 142);
    ticks(3);
    for (const peer::Motor* motor : { &focus, &iris }) {
        for (const auto& e : motor->executed)
            EXPECT_TRUE(e.code != 0x407 && e.code != 0x408) << std::hex << e.code;
    }
    EXPECT_FALSE(wrapper.isCinefadeSet());
    EXPECT_EQ(wrapper.getCinefadeActualValue(), 0);
    EXPECT_FALSE(wrapper.isFilterOnFilterSlot());
}

TEST_F(VLinkWrapperTest, TheSnapshotsListTheDevicesAndEveryDrivesAxis)
{
    discover();
    const auto& motorsSeen = wrapper.getMotorSnapshot();
    EXPECT_EQ(motorsSeen[0].axis, VLinkDataTypes::Focus);
    EXPECT_EQ(motorsSeen[0].serial, 0x1234);
    EXPECT_EQ(motorsSeen[0].present, 1);
    EXPECT_EQ(motorsSeen[1].serial, 0x2345);
    // The snapshot has a fixed place per drive. One without a motor keeps its axis and shows
    // present as 0, so the index can be used without searching.
    EXPECT_EQ(motorsSeen[2].axis, VLinkDataTypes::Zoom);
    EXPECT_EQ(motorsSeen[2].present, 0);
    EXPECT_EQ(motorsSeen[7].axis, VLinkDataTypes::AUX);
    int devicesSeen = 0;
    for (const auto& d : wrapper.getDeviceSnapshot())
        devicesSeen += d.present;
    EXPECT_EQ(devicesSeen, 2);
}

// ---- Device updates --------------------------------------------------------------------------

// Two devices of one kind: each answers commands as a plain bus device and boot frames as a
// device in its bootloader.
class VLinkUpdateQueueTest : public VLinkWrapperTest {
protected:
    // Serves both as the device type on the bus and as the id of the file section with its main
    // firmware. This match is what ties a device to its part of the file.
    static constexpr uint8_t MainId = 0x31;
    static constexpr uint8_t BootId = 0x62;

    struct Device {
        peer::Motor bus;
        peer::BootDevice boot;
        // Cleared to silence this device. It is separate from the fixture's peer list of the same
        // name, which stays empty in these tests.
        bool onBus { true };
    };

    void SetUp() override
    {
        // The base must run first: it initialises the wrapper, which the update file path is given
        // to below.
        VLinkWrapperTest::SetUp();
        char pattern[] = "/tmp/vlink-wrapper-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string path = (dir / "vlink.xjq").string();
        updatefile::Section main;
        main.id = MainId;
        main.name = "Motor";
        // Four lines of main firmware and two of bootloader make the six lines that a complete
        // update programs.
        main.lines = updatefile::lines(4, 5);
        updatefile::Section boot;
        boot.id = BootId;
        boot.name = "Motor boot";
        boot.lines = updatefile::lines(2, 200);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is copied below.
        std::ofstream(path, std::ios::binary) << updatefile::build({ main, boot });
        std::ofstream(dir / "boot-only.xjq", std::ios::binary) << updatefile::build({ boot });
        // Same bytes under another extension, so a refusal of this file can only be due to its
        // name.
        std::filesystem::copy_file(path, dir / "vlink.bin");
        std::ofstream(dir / "broken.xjq", std::ios::binary) << "no update file at all";
        mainImage = main.lines;
        wrapper.setUpdateFilePath(path);
        const uint8_t addresses[2] = { 24, 25 };
        for (int i = 0; i < 2; ++i) {
            Device& d = devices[i];
            d.bus.identity = { addresses[i], MainId, uint16_t(0x4321 + i) };
            d.bus.capabilities = 0;
            // The bootloader answers under the identity the device has on the bus, as it is the
            // same device in another state.
            d.boot.identity = d.bus.identity;
            d.boot.infoByte = BootId;
        }
    }
    void TearDown() override
    {
        // The wrapper's tables are reset before the update files it was pointed at are deleted.
        VLinkWrapperTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    // The counterpart of exchange() for devices with two roles: a frame is offered to the plain
    // bus side and to the bootloader side, and the latter may answer with several frames.
    void pump()
    {
        while (cursor < sent.size()) {
            const CanFrame frame = sent[cursor++];
            for (Device& d : devices) {
                if (!d.onBus)
                    continue;
                if (auto answer = d.bus.answer(frame))
                    deliver(*answer);
                for (const CanFrame& answer : d.boot.answer(frame))
                    deliver(answer);
            }
        }
    }
    // Replaces tick() here. The caller chooses the time step, 16 ms for discovery and 4 ms while
    // updating, and no motor state is reported, as these devices are no motors.
    void step(int64_t by)
    {
        now += by;
        if (now - lastAnnounce >= 200 * Ms) {
            lastAnnounce = now;
            for (Device& d : devices) {
                if (d.onBus)
                    deliver(d.bus.announce());
            }
        }
        wrapper.run(0, true, false);
        pump();
    }
    void listBoth()
    {
        // Ends as soon as both serials are listed, at the latest after 200 steps or 3.2 s of test
        // time.
        for (int i = 0; i < 200 && !(listed(0x4321) && listed(0x4322)); ++i)
            step(Tick);
        ASSERT_TRUE(listed(0x4321) && listed(0x4322));
    }
    // Both devices listed and queued for an update.
    void queueBoth()
    {
        ASSERT_NO_FATAL_FAILURE(listBoth());
        // Safe to dereference because listBoth() has just asserted that both are listed. The name
        // is passed along since a device is identified by serial and name.
        for (uint16_t serial : { 0x4321, 0x4322 })
            ASSERT_TRUE(wrapper.queueUpdateOfDevice(serial, listed(serial)->name()));
    }
    // Gives the wrapper's own entry, or null when the serial is not listed. The serial is compared
    // only on present entries, so a left-over number in a free one does not match.
    const VLinkDevice* listed(uint16_t serial) const
    {
        for (int i = 0; i < VLinkWrapper::DeviceCount; ++i) {
            const VLinkDevice* d = wrapper.device(i);
            if (d->present() && d->knotSerial() == serial)
                return d;
        }
        return nullptr;
    }

    std::filesystem::path dir;
    Device devices[2];
    std::vector<updatefile::Line> mainImage;
};

TEST_F(VLinkUpdateQueueTest, QueuedDevicesAreUpdatedOneAfterTheOther)
{
    ASSERT_NO_FATAL_FAILURE(queueBoth());
    EXPECT_FALSE(wrapper.queueUpdateOfDevice(0x4399, "Nobody"));
    EXPECT_EQ(wrapper.updateStatus(), 12);

    wrapper.startUpdate();
    // -1 marks that the second device has not started yet; it is replaced once and then kept.
    int firstDoneWhenSecondStarted = -1;
    bool firstSeenUpdating = false;
    // The step limit turns an update that never ends into a failed assertion instead of an endless
    // test.
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i) {
        step(4 * Ms);
        // Latched, because the first device is being updated for only part of the loop.
        firstSeenUpdating = firstSeenUpdating || wrapper.isUpdatingDevice(MainId, 0x4321);
        // At the second device's first boot entry it notes how many lines the first had
        // programmed. A smaller number than 6 would mean that the two updates overlapped.
        if (firstDoneWhenSecondStarted < 0 && !devices[1].boot.enters.empty())
            firstDoneWhenSecondStarted = devices[0].boot.programmed();
    }
    ASSERT_FALSE(wrapper.isUpdateRunning());
    EXPECT_TRUE(firstSeenUpdating);
    // The second device's update began only once the first had all six lines.
    EXPECT_EQ(firstDoneWhenSecondStarted, 6);
    for (Device& d : devices) {
        ASSERT_EQ(d.boot.enters.size(), 2u) << "bootloader, then main firmware";
        EXPECT_EQ(d.boot.enters[0].mode, 2);
        EXPECT_EQ(d.boot.enters[1].mode, 1);
        // The map of main firmware lines must have as many entries as the file's section, and its
        // first entry must equal the section's first line.
        ASSERT_EQ(d.boot.image[1].size(), mainImage.size());
        EXPECT_EQ(d.boot.image[1].begin()->second, mainImage[0]);
    }
    EXPECT_EQ(wrapper.updateStatus(), 10);
    EXPECT_FALSE(wrapper.isUpdatingDevice(MainId, 0x4322));
    // Each device says once that its update ended.
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4321, MainId), 1);
    // Taking the flag clears it, so a second call for the same device gives 0.
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4321, MainId), 0);
    EXPECT_EQ(wrapper.takeUpdateFlag(0x4322, MainId), 1);
    EXPECT_EQ(wrapper.getUpdateProgressOfDevice(MainId, 0x4322), 100);
}

TEST_F(VLinkUpdateQueueTest, ADeviceThatLeftBeforeItsTurnIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(queueBoth());

    // The first device falls silent and ages off the bus.
    devices[0].onBus = false;
    // 400 steps of 16 ms, 6.4 s of test time, for the silent device to leave the list. It stays
    // queued meanwhile.
    for (int i = 0; i < 400 && listed(0x4321); ++i)
        step(Tick);
    ASSERT_EQ(listed(0x4321), nullptr);

    wrapper.startUpdate();
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i)
        step(4 * Ms);
    ASSERT_FALSE(wrapper.isUpdateRunning());
    // No boot entry at all: the absent device was passed over and not tried and given up.
    EXPECT_TRUE(devices[0].boot.enters.empty());
    EXPECT_EQ(devices[1].boot.enters.size(), 2u);
    // The same final state as after a full run, so a skipped device does not count as a failure.
    EXPECT_EQ(wrapper.updateStatus(), 10);
}

TEST_F(VLinkUpdateQueueTest, ADeviceThatFallsSilentDuringItsUpdateEndsItAsFailed)
{
    ASSERT_NO_FATAL_FAILURE(listBoth());
    ASSERT_TRUE(wrapper.queueUpdateOfDevice(0x4321, listed(0x4321)->name()));
    wrapper.startUpdate();
    for (int i = 0; i < 2'000'000 && wrapper.isUpdateRunning(); ++i) {
        step(4 * Ms);
        // The device goes silent only after it has entered its bootloader, so the failure falls in
        // the middle of the update and not before its turn.
        if (!devices[0].boot.enters.empty())
            devices[0].onBus = false;
    }
    ASSERT_FALSE(wrapper.isUpdateRunning());
    EXPECT_FALSE(devices[0].boot.enters.empty());
    // 11 here against 10 after a run that ended well.
    EXPECT_EQ(wrapper.updateStatus(), 11);
}

// What checking a file leaves as the update state, with no update running and with one.
struct FileCase {
    const char* name;
    const char* file;  // in the test folder; null: none checked
    // The expected return of openUpdateFile; without meaning when no file is given.
    bool valid;
    int idleState;
    int runningState;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkUpdateFileStateTest : public VLinkUpdateQueueTest, public testing::WithParamInterface<FileCase> {};

TEST_P(VLinkUpdateFileStateTest, ACheckedFileGivesItsUpdateState)
{
    const FileCase& c = GetParam();
    // For the null case nothing is opened, which leaves the state as the fixture's setup made it.
    if (c.file) {
        EXPECT_EQ(wrapper.openUpdateFile((dir / c.file).string()), c.valid);
    }
    EXPECT_EQ(wrapper.updateStatus(), c.idleState);
    // An empty queue keeps the update running without a device.
    wrapper.startUpdate();
    EXPECT_EQ(wrapper.updateStatus(), c.runningState);
}

// Only the case without a checked file changes when the update starts, from 0 to 13. The result of
// a check, good or bad, stays visible while the update runs.
INSTANTIATE_TEST_SUITE_P(
    Files, VLinkUpdateFileStateTest,
    testing::Values(FileCase { "NoneChecked", nullptr, false, 0, 13 },
                    FileCase { "Valid", "vlink.xjq", true, 2, 2 },
                    FileCase { "Missing", "none.xjq", false, 3, 3 },
                    FileCase { "OtherExtension", "vlink.bin", false, 5, 5 },
                    FileCase { "Broken", "broken.xjq", false, 4, 4 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLinkUpdateQueueTest, AClearedFileIsNotFound)
{
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "vlink.xjq").string()));
    wrapper.clearUpdateFile();
    // The same state as for a file that does not exist, although this one was valid and is still
    // on disk.
    EXPECT_EQ(wrapper.updateStatus(), 3);
}

TEST_F(VLinkUpdateQueueTest, ADeviceIsSelectedOnlyWhenListedAndInTheFile)
{
    ASSERT_NO_FATAL_FAILURE(listBoth());
    const std::string name = listed(0x4321)->name();
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "vlink.xjq").string()));
    EXPECT_NE(wrapper.selectUpdateDevice(0x4321, name), 0);
    EXPECT_EQ(wrapper.updateStatus(), 2);
    // The serial is listed but the name is not its own, so both have to match.
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4321, "Nobody"), 0);
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4399, name), 0);

    // A file without the device's own section does not fit it.
    ASSERT_TRUE(wrapper.openUpdateFile((dir / "boot-only.xjq").string()));
    EXPECT_EQ(wrapper.selectUpdateDevice(0x4321, name), 0);
    // The file itself is valid, as opening it succeeded. The state changes on selection, because
    // it has a section for the bootloader but none of the device's type.
    EXPECT_EQ(wrapper.updateStatus(), 5);
}

// ---- Device texts ----------------------------------------------------------------------------

struct TextCase {
    const char* name;
    uint16_t type;
    // A std::string and not a C string, because one case contains a zero byte in the middle.
    std::string text;
    // The length handed over with the text. It may be shorter than the text, which then has to be
    // cut there.
    uint8_t length;
    uint8_t sender;
    const char* deviceName;  // afterwards
    const char* infoText;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkDeviceTextTest : public VLinkWrapperTest, public testing::WithParamInterface<TextCase> {};

TEST_P(VLinkDeviceTextTest, ATextOfAListedDeviceBecomesItsNameOrInfo)
{
    const TextCase& c = GetParam();
    peer::Motor device;
    ASSERT_NO_FATAL_FAILURE(joinDevice(device, 0x42));
    // Gives the device a known name first, so a case that must not change the name can be told
    // from one that set it.
    wrapper.onDeviceText(0x300, 6, reinterpret_cast<const uint8_t*>("Before"), 30);
    // The text is not terminated at the given length, so the receiver must go by the length and
    // not look for an end beyond it.
    wrapper.onDeviceText(c.type, c.length, reinterpret_cast<const uint8_t*>(c.text.data()), c.sender);
    EXPECT_EQ(wrapper.getDeviceName(0x42, 0x0321), c.deviceName);
    EXPECT_EQ(wrapper.getDeviceInfoText(0x42, 0x0321), c.infoText);
}

// "Modem XYZ" with length 5 becomes "Modem". The info text ends at its zero byte, or at its length
// if there is none before. The explicit 9 keeps the bytes after the zero, which a plain literal
// would lose. Another kind of text or sender 99 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, VLinkDeviceTextTest,
    testing::Values(TextCase { "NameOfItsLength", 0x300, "Modem XYZ", 5, 30, "Modem", "Unknown device" },
                    TextCase { "InfoUpToItsEnd", 0x301, std::string("Info\0junk", 9), 9, 30, "Before", "Info" },
                    TextCase { "InfoWithoutAnEnd", 0x301, "Info text", 4, 30, "Before", "Info" },
                    TextCase { "OtherKind", 0x302, "Other", 5, 30, "Before", "Unknown device" },
                    TextCase { "UnlistedSender", 0x300, "Stranger", 8, 99, "Before", "Unknown device" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
