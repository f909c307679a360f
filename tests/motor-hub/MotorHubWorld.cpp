#include "MotorHubWorld.h"

#include "CanHub.h"
#include "Event.h"
#include "Log.h"
#include "StartupContext.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mhtest {

namespace {

// Posted by nothing under test: its return marks the end of what was posted before it.
constexpr uint32_t token = gen::VarAppLogLevelChanged;
constexpr int32_t tokenMark = 0x4d485744;

// The marker the object sends to its own peer; no protocol uses the identifier.
constexpr uint32_t markerId = CanWireFrame::ExtendedFlag | 0x1F5A5A00u;

constexpr int boundMs = 20000;

} // namespace

const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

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
    return { frame.data, frame.data + std::min<uint8_t>(frame.length, 8) };
}

// ---- Hub --------------------------------------------------------------------------------

HubProgram::HubProgram()
    : ChildProgram(CAN_HUB_BINARY, {}, root() + "/can-hub.log")
{
    waitForLog("Ready.", "can-hub", 60);
}

std::string HubProgram::request(const std::string& text)
{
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
    reply >> word >> rate.bitRate >> rate.samplePoint >> rate.restarts;
    EXPECT_EQ(word, "bitrate");
    return rate;
}

// ---- Peer -------------------------------------------------------------------------------

BusPeer::BusPeer()
{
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

std::vector<CanWireFrame> BusPeer::takeThrough(const std::function<bool(const CanWireFrame&)>& match,
                                               const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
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

void textFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// The force pad's ADC at rest: eight voltage channels in the middle of their range.
void forcePadAdc()
{
    const std::string adc = root() + "/sys/bus/iio/devices/iio:device0";
    fs::remove_all(root() + "/sys");
    textFile(adc + "/name", "2198000.adc\n");
    textFile(adc + "/sampling_frequency", "1000\n");
    for (int i = 0; i < 8; ++i) {
        textFile(adc + "/in_voltage" + std::to_string(i) + "/raw", "2048\n");
        textFile(adc + "/in_voltage" + std::to_string(i) + "/scale", "0.805664062\n");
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

Program::Program(const std::string& binary, const std::string& name, const std::vector<std::string>& args)
    : ChildProgram(binary, args, root() + "/" + name + ".log")
{
}

// ---- World ------------------------------------------------------------------------------

void MotorHubWorld::SetUp()
{
    for (const gen::BlockInfo& info : gen::blocksInMemoryOrder) {
        auto block = std::make_unique<SharedMemory>(info.name, info.dataSize);
        block->create();
        m_set.set(info.memoryIndex, block->address());
        m_blocks.push_back(std::move(block));
    }
    broker = std::make_unique<testsupport::BrokerProcess>();
    sensors = std::make_unique<SensorStandIns>();
    m_recorderConnection = std::make_unique<ServerConnection>(m_recorderPoll);
    m_recorderConnection->handler = &m_recorder;
    m_recorderConnection->subscribeAll();
    if (withHub) {
        hub = std::make_unique<HubProgram>();
        peer = std::make_unique<BusPeer>();
    }
    ASSERT_TRUE(published().empty());
    newLog();
}

void MotorHubWorld::TearDown()
{
    destroy();
    peer.reset();
    hub.reset();
    sensors.reset();
    if (m_recorderConnection) {
        m_recorderConnection->handler = nullptr;
        m_recorderConnection.reset();
    }
    broker.reset();
    m_set = {};
    m_blocks.clear();
}

void MotorHubWorld::clearBlocks()
{
    for (size_t i = 0; i < m_blocks.size(); ++i)
        std::memset(m_blocks[i]->address(), 0, gen::blocksInMemoryOrder[i].dataSize);
}

std::vector<Notify> MotorHubWorld::published()
{
    const Notify mark { token, tokenMark, ++m_marks };
    if (ServerConnection* connection = getServerConnection())
        connection->send(mark);
    else
        m_recorderConnection->send(mark);
    auto& records = m_recorder.records;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * boundMs);
    for (;;) {
        const auto at = std::find(records.begin(), records.end(), mark);
        if (at != records.end()) {
            std::vector<Notify> before(records.begin(), at);
            records.erase(records.begin(), at + 1);
            return before;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the broker did not pass the mark back";
            return {};
        }
        m_recorderPoll.wait(100, true);
    }
}

std::vector<uint32_t> MotorHubWorld::publishedIds()
{
    std::vector<uint32_t> ids;
    for (const Notify& record : published())
        ids.push_back(record.id);
    return ids;
}

int MotorHubWorld::countPublished(uint32_t id)
{
    const std::vector<uint32_t> ids = publishedIds();
    return int(std::count(ids.begin(), ids.end(), id));
}

CanCommunication& MotorHubWorld::build()
{
    communication = std::make_unique<CanCommunication>();
    return *communication;
}

CanCommunication& MotorHubWorld::start()
{
    build();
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
    closeStartupBlocks();
}

bool MotorHubWorld::deliverFrames(int count)
{
    if (!communication || !communication->can || communication->can->fd() < 0) {
        ADD_FAILURE() << "the CAN interface is not open";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        pollfd entry { communication->can->fd(), POLLIN, 0 };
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
    const CanWireFrame mark = frame(markerId, { 'm', 'a', 'r', 'k', uint8_t(m_frameMarks), uint8_t(m_frameMarks >> 8) });
    EXPECT_TRUE(eventually([&] { return communication->can->write(mark); })) << "the marker frame did not go out";
    std::vector<CanWireFrame> taken = peer->takeThrough(
        [&](const CanWireFrame& frame) {
            return frame.id == mark.id && std::memcmp(frame.data, mark.data, 8) == 0;
        },
        "the marker frame");
    if (!taken.empty())
        taken.pop_back();
    return taken;
}

void MotorHubWorld::writeFile(const std::string& fixedPath, const std::string& text)
{
    const fs::path file = root() + fixedPath;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void MotorHubWorld::writeScript(const std::string& fixedPath, const std::string& text)
{
    writeFile(fixedPath, text);
    fs::permissions(root() + fixedPath, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string MotorHubWorld::fileText(const std::string& fixedPath)
{
    return readFile(root() + fixedPath);
}

std::unique_ptr<Program> MotorHubWorld::startMotorHub()
{
    return std::make_unique<Program>(MOTOR_HUB_BINARY, "motor-hub");
}

std::string MotorHubWorld::newLog()
{
    const std::string all = readFile(testsupport::TestRoot::process().logFile());
    const std::string fresh = all.substr(std::min(m_logSeen, all.size()));
    m_logSeen = all.size();
    return fresh;
}

} // namespace mhtest
