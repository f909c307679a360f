#include "MotorHubWorld.h"

#include "CanHub.h"
#include "Event.h"
#include "Log.h"
#include "StartupContext.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mhtest {

namespace {

// The marker the object sends to its own peer; no protocol uses the identifier.
constexpr uint32_t markerId = CanWireFrame::ExtendedFlag | 0x1F5A5A00u;

// The common limit for waits on other processes. It is long because it only matters when something
// fails; a wait that succeeds returns at once.
constexpr int boundMs = 20000;

const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

} // namespace

// The condition is tested before the clock, so it runs at least once and one that already holds
// costs no sleep. Running out only returns false; reporting that is up to the caller.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Data beyond eight bytes is cut off without notice. The identifier is taken as it stands, so the
// caller includes any flag bits.
CanWireFrame frame(uint32_t id, const std::vector<uint8_t>& data)
{
    CanWireFrame wire;
    wire.id = id;
    wire.length = uint8_t(std::min<size_t>(data.size(), 8));
    std::copy_n(data.begin(), wire.length, wire.data);
    return wire;
}

std::vector<uint8_t> dataOf(const CanWireFrame& frame)
{
    // The length comes from a received record, so it is limited to the size of the data array
    // before it is used as an end pointer.
    return { frame.data, frame.data + std::min<uint8_t>(frame.length, 8) };
}

// ---- Hub --------------------------------------------------------------------------------

HubProgram::HubProgram()
    : ChildProgram(CAN_HUB_BINARY, {}, root() + "/can-hub.log")
{
    // Returning only after this line means that a BusPeer built next finds the hub ready for its
    // connection.
    waitForLog("Ready.", "can-hub", 60);
}

std::string HubProgram::request(const std::string& text)
{
    // A failed request turns into an empty string, which the callers notice when they compare the
    // reply.
    return canhub::request("can0", text, boundMs).value_or("");
}

void HubProgram::setCounters(unsigned tx, unsigned rx)
{
    const std::string reply = request("berr " + std::to_string(tx) + " " + std::to_string(rx));
    EXPECT_EQ(reply, "ok");
}

HubProgram::BitRate HubProgram::bitRate()
{
    std::istringstream reply(request("bitrate"));
    std::string word;
    BitRate rate;
    // A reply such as "bitrate 1000000 800 2" is split at the blanks; an empty one leaves the word
    // empty and fails the check below.
    reply >> word >> rate.bitRate >> rate.samplePoint >> rate.restarts;
    EXPECT_EQ(word, "bitrate");
    return rate;
}

// ---- Peer -------------------------------------------------------------------------------

BusPeer::BusPeer()
{
    // A SEQPACKET socket keeps record boundaries, so one send is one frame and readOne can judge a
    // frame by its size alone.
    m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("peer socket");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = canhub::socketPath("can0");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        throw std::runtime_error("peer connect to " + path + ": " + std::strerror(errno));
}

BusPeer::~BusPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BusPeer::send(const CanWireFrame& frame)
{
    // The hub takes records without blocking; a full queue is retried briefly.
    ASSERT_TRUE(eventually([&] { return ::send(m_fd, &frame, sizeof frame, MSG_DONTWAIT) == ssize_t(sizeof frame); }))
        << "the hub did not take the peer's frame";
}

// Appends at most one frame to the received list. A record of another size has been taken off the
// socket by then and is dropped.
bool BusPeer::readOne(int timeoutMs)
{
    pollfd entry { m_fd, POLLIN, 0 };
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;
    CanWireFrame frame;
    const ssize_t n = ::recv(m_fd, &frame, sizeof frame, MSG_DONTWAIT);
    if (n != ssize_t(sizeof frame))
        return false;
    received.push_back(frame);
    return true;
}

void BusPeer::drain()
{
    while (readOne(0)) {
    }
}

CanWireFrame BusPeer::waitFor(const std::function<bool(const CanWireFrame&)>& match, const char* what)
{
    const std::vector<CanWireFrame> taken = takeThrough(match, what);
    return taken.empty() ? CanWireFrame {} : taken.back();
}

// Takes the match and everything before it out of the list and leaves later frames for the next
// call. With A, B, C received and a match on B, the result is A, B and C stays. Successive waits
// must therefore follow the order of arrival.
std::vector<CanWireFrame> BusPeer::takeThrough(const std::function<bool(const CanWireFrame&)>& match,
                                               const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The index outlives each pass, so a frame that did not match is not tested again when more
    // arrive.
    for (size_t checked = 0;;) {
        for (; checked < received.size(); ++checked) {
            if (match(received[checked])) {
                const auto end = received.begin() + long(checked) + 1;
                std::vector<CanWireFrame> taken(received.begin(), end);
                received.erase(received.begin(), end);
                return taken;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the peer never received " << what;
            return {};
        }
        // The short time-out brings the loop back to the deadline check even on a silent bus.
        readOne(100);
    }
}

CanWireFrame BusPeer::waitForId(uint32_t id)
{
    return waitFor([id](const CanWireFrame& frame) { return frame.id == id; }, "the frame it waited for");
}

// ---- Sensors ----------------------------------------------------------------------------

namespace {

void sparseFile(const std::string& path, uint64_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0)
        throw std::runtime_error("cannot create " + path);
    ::close(fd);
}

// The force pad's ADC at rest: eight voltage channels in the middle of their range.
void forcePadAdc()
{
    const std::string adc = root() + "/sys/bus/iio/devices/iio:device0";
    // The root belongs to the whole test process, so a tree left by an earlier test has to go
    // first.
    fs::remove_all(root() + "/sys");
    testsupport::writeFile(adc + "/name", "2198000.adc\n");
    testsupport::writeFile(adc + "/sampling_frequency", "1000\n");
    for (int i = 0; i < 8; ++i) {
        testsupport::writeFile(adc + "/in_voltage" + std::to_string(i) + "/raw", "2048\n");
        testsupport::writeFile(adc + "/in_voltage" + std::to_string(i) + "/scale", "0.805664062\n");
    }
}

} // namespace

SensorStandIns::SensorStandIns()
{
    // The hardware-information record's devices, blank: every sensor uncalibrated. The eMMC
    // is a sparse file of 4 GiB, so its offsets are large-file ones on 32-bit builds too.
    sparseFile(root() + "/dev/mem", 0x020CD000);
    sparseFile(root() + "/dev/mmcblk1", 0x100000000ull);
    forcePadAdc();
    m_simulator = std::make_unique<sensortest::SensorSimulator>(root());
}

// ---- World ------------------------------------------------------------------------------

void MotorHubWorld::SetUp()
{
    // The order matters for the last two: the peer connects in its constructor and needs a running
    // hub. Without a hub both pointers stay null.
    sensors = std::make_unique<SensorStandIns>();
    if (withHub) {
        hub = std::make_unique<HubProgram>();
        peer = std::make_unique<BusPeer>();
    }
    ASSERT_TRUE(published().empty());
    newLog();
}

void MotorHubWorld::TearDown()
{
    // The manager goes first, while the hub it is connected to still runs.
    destroy();
    peer.reset();
    hub.reset();
    sensors.reset();
}

CanCommunication& MotorHubWorld::build()
{
    // The new manager is constructed before the assignment deletes an old one, so a test that
    // wants a clean restart calls destroy first.
    communication = std::make_unique<CanCommunication>();
    return *communication;
}

CanCommunication& MotorHubWorld::start()
{
    build();
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // reference.
    EXPECT_TRUE(communication->startCommunication()) << "the CAN interface did not open";
    return *communication;
}

void MotorHubWorld::destroy()
{
    communication.reset();
    // What the process end would do: the mappings go, the connection and the loop's timer too,
    // and the log threshold no longer points into a block.
    logThreshold = nullptr;
    closeServerConnection();
    getEventPoll()->setTimer(-1);
    // The blocks go last, after the log threshold that pointed into one of them has been cleared.
    closeStartupBlocks();
}

bool MotorHubWorld::deliverFrames(int count)
{
    // poll ignores a negative descriptor, so without this check a closed interface would show up
    // only as a full time-out.
    if (!communication || !communication->m_state.can || communication->m_state.can->fd() < 0) {
        ADD_FAILURE() << "the CAN interface is not open";
        return false;
    }
    // Frames are handed over directly, past the event loop, so no timer or sensor event mixes in.
    // Asking for more frames than were sent waits out the whole limit and fails.
    for (int i = 0; i < count; ++i) {
        pollfd entry { communication->m_state.can->fd(), POLLIN, 0 };
        if (::poll(&entry, 1, boundMs) <= 0) {
            ADD_FAILURE() << "no frame came to the CAN manager";
            return false;
        }
        communication->onCanFrame(1);
    }
    return true;
}

bool MotorHubWorld::deliver(const CanWireFrame& frame)
{
    peer->send(frame);
    return deliverFrames(1);
}

void MotorHubWorld::pump()
{
    // A wait of 0 never blocks, and a time-out means that nothing is left to handle. The round
    // limit ends the test if some source stays ready for ever.
    for (int round = 0; round < 10000; ++round) {
        const int result = getEventPoll()->wait(0, true);
        if (result == EventPoll::Timeout)
            return;
    }
    ADD_FAILURE() << "the loop never ran dry";
}

std::vector<CanWireFrame> MotorHubWorld::sentFrames()
{
    ++m_frameMarks;
    // The running number, low byte first, tells this marker from one that an earlier failed call
    // left behind; call 258 carries the bytes 2 and 1.
    const CanWireFrame mark = frame(markerId, { 'm', 'a', 'r', 'k', uint8_t(m_frameMarks), uint8_t(m_frameMarks >> 8) });
    // The marker is written through the manager's own connection, so it follows whatever the
    // manager has written before it. Once the peer sees it, those frames have arrived too.
    EXPECT_TRUE(eventually([&] { return communication->m_state.can->write(mark); })) << "the marker frame did not go out";
    std::vector<CanWireFrame> taken = peer->takeThrough(
        [&](const CanWireFrame& frame) {
            return frame.id == mark.id && std::memcmp(frame.data, mark.data, 8) == 0;
        },
        "the marker frame");
    // The last frame is the marker itself. The list is empty only if the wait failed, which has
    // been reported by then.
    if (!taken.empty())
        taken.pop_back();
    return taken;
}

} // namespace mhtest
