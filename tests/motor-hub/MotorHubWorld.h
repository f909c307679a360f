#pragma once

// The world motor-hub lives in, for real, under the test process's temporary root: the 23
// blocks created as the settings manager creates them (zeroed), the real broker, a real
// can-hub serving "can0", a scripted peer on that bus, and a recorder connected to the broker
// with every event subscribed. The CAN manager's own object can be built in the test process
// and stepped by hand (events, ticks, frames), or the real program started as a child.

#include "BrokerProcess.h"
#include "CanCommunication.h"
#include "CanWireFrame.h"
#include "ChildProgram.h"
#include "EventPoll.h"
#include "SensorSimulator.h"
#include "ServerConnection.h"
#include "SharedMemory.h"
#include "TestRoot.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mhtest {

using testsupport::readFile;

// The test root of this process (HU_ROOT); fixed before main.
const std::string& root();

// Polls `condition` every 2 ms for up to 20 s (a failure bound, not a timing claim).
bool eventually(const std::function<bool()>& condition);

// A frame with the given identifier word (flags included) and data.
CanWireFrame frame(uint32_t id, const std::vector<uint8_t>& data);
inline CanWireFrame standardFrame(uint32_t id, const std::vector<uint8_t>& data) { return frame(id, data); }
inline CanWireFrame extendedFrame(uint32_t id, const std::vector<uint8_t>& data)
{
    return frame(id | CanWireFrame::ExtendedFlag, data);
}
std::vector<uint8_t> dataOf(const CanWireFrame& frame);

// The real can-hub serving "can0" under the root.
class HubProgram : public testsupport::ChildProgram {
public:
    HubProgram();
    // The hub's control requests (berr, restart, bitrate); empty when it did not answer.
    std::string request(const std::string& text);
    // Sets the interface's error counters; the hub sends the controller's error frame when
    // its state changes.
    void setCounters(unsigned tx, unsigned rx);
    // "bitrate <bitRate> <samplePoint> <restarts>" as numbers.
    struct BitRate {
        unsigned bitRate { 0 };
        unsigned samplePoint { 0 };
        unsigned restarts { 0 };
    };
    BitRate bitRate();
};

// A scripted node on the hub: sends frames and records every frame it receives, in order.
class BusPeer {
public:
    BusPeer();
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    void send(const CanWireFrame& frame);
    // Reads what has arrived without waiting.
    void drain();
    // Waits (bounded) until a received frame matches; that frame and everything before it
    // are taken out of `received`. Returns it, or fails the test and returns an empty one.
    CanWireFrame waitFor(const std::function<bool(const CanWireFrame&)>& match, const char* what = "a frame");
    // The same, returning the frames taken: those before the match, then the match (empty
    // when none came).
    std::vector<CanWireFrame> takeThrough(const std::function<bool(const CanWireFrame&)>& match, const char* what);
    // Waits for the frame with the given identifier word (flags included).
    CanWireFrame waitForId(uint32_t id);
    // Every frame received and not taken yet.
    std::vector<CanWireFrame> received;

    int fd() const { return m_fd; }

private:
    bool readOne(int timeoutMs);
    int m_fd { -1 };
};

// The hand unit's sensors as the host serves them: the SPI simulator (knob, slider chips) as a
// process of its own, the force pad's ADC as an IIO tree of files, and the stand-ins of the
// hardware-information record's devices, all under the root.
class SensorStandIns {
public:
    SensorStandIns();

    // One control request to the simulator ("knob <angle>", "magnet <mm>"); its reply.
    std::string request(const std::string& text) { return m_simulator->request(text); }

private:
    std::unique_ptr<sensortest::SensorSimulator> m_simulator;
};

// A child program with its own log file under the root.
class Program : public testsupport::ChildProgram {
public:
    Program(const std::string& binary, const std::string& name, const std::vector<std::string>& args = {});
};

class MotorHubWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- Blocks ------------------------------------------------------------------------------

    // The block as the settings manager created it.
    template <typename Block>
    Block& mem()
    {
        return m_set.get<Block>();
    }
    // Every block back to zeros, without an event.
    void clearBlocks();

    // ---- Broker ------------------------------------------------------------------------------

    // The records posted since the last call (by anyone, the test included), in order. A mark
    // goes through the process's broker connection, so everything posted before it is in.
    std::vector<Notify> published();
    std::vector<uint32_t> publishedIds();
    // How often `id` was posted since the last call to published() (which this calls).
    int countPublished(uint32_t id);
    // The broker connection of the recorder (posting through it orders nothing with the
    // process's own connection).
    ServerConnection& recorderConnection() { return *m_recorderConnection; }

    // ---- The CAN manager in this process ----------------------------------------------------

    // Builds the object: blocks mapped, broker connected, subscriptions sent.
    CanCommunication& build();
    // Builds it and opens the CAN interface on the hub; fails the test when that fails.
    CanCommunication& start();
    // Destroys it (the shut-down), releasing its block mappings as the process end would.
    void destroy();
    std::unique_ptr<CanCommunication> communication;

    // Waits (bounded) until the object's CAN socket has a frame and hands it over, `count`
    // times; false when a frame did not come.
    bool deliverFrames(int count = 1);
    // Sends `frame` from the peer and hands it to the object.
    bool deliver(const CanWireFrame& frame);
    // Runs the program's loop without blocking until nothing more is pending (broker records
    // and CAN frames already queued are dispatched).
    void pump();
    // Sends a marker frame through the object's CAN socket and returns what the peer received
    // before it: every frame the object sent up to now.
    std::vector<CanWireFrame> sentFrames();

    // ---- Files under the root and the real program -------------------------------------------

    // Writes an executable script at the fixed path (under the root), folders included.
    void writeScript(const std::string& fixedPath, const std::string& text);
    void writeFile(const std::string& fixedPath, const std::string& text);
    std::string fileText(const std::string& fixedPath);
    // Starts the real motor-hub (logging to <root>/motor-hub.log).
    std::unique_ptr<Program> startMotorHub();
    // This process's log lines since the last call.
    std::string newLog();

    std::unique_ptr<testsupport::BrokerProcess> broker;
    std::unique_ptr<SensorStandIns> sensors;
    std::unique_ptr<HubProgram> hub;
    std::unique_ptr<BusPeer> peer;

    // Set before SetUp to start without the hub (makeCan then finds no stand-in).
    bool withHub { true };

private:
    struct Recorder final : ServerConnection::EventHandler {
        std::vector<Notify> records;
        void handleEvent(const Notify& record) override { records.push_back(record); }
    };

    std::vector<std::unique_ptr<SharedMemory>> m_blocks;
    // The created blocks by memory index.
    gen::BlockSet m_set;
    EventPoll m_recorderPoll;
    std::unique_ptr<ServerConnection> m_recorderConnection;
    Recorder m_recorder;
    int m_marks { 0 };
    unsigned m_frameMarks { 0 };
    size_t m_logSeen { 0 };
};

} // namespace mhtest
