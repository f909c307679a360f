#pragma once

// The world motor-hub lives in: the test world (World.h: the 23 blocks, the real broker, the
// recorder of every posted event), with a real can-hub serving "can0", a scripted peer on that
// bus and the sensors' host stand-ins. The CAN manager's own object can be built in the test
// process and stepped by hand (events, ticks, frames), or the real program started as a child.

#include "CanCommunication.h"
#include "CanWireFrame.h"
#include "SensorSimulator.h"
#include "ServerConnection.h"
#include "World.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mhtest {

using testsupport::readFile;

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

class MotorHubWorld : public testsupport::WorldTest {
protected:
    // The object under test connects itself, as the program does.
    MotorHubWorld()
        : WorldTest(Connection::None)
    {
    }
    void SetUp() override;
    void TearDown() override;

    // ---- The CAN manager in this process ----------------------------------------------------

    // Builds the object: blocks mapped, broker connected, subscriptions sent.
    CanCommunication& build();
    // Builds it and opens the CAN interface on the hub; fails the test when that fails.
    CanCommunication& start();
    // Destroys it (the shut-down), releasing its block mappings as the process end would.
    void destroy();
    std::unique_ptr<CanCommunication> communication;
    // What the object keeps: its protocol layers, the CAN interface and the link state.
    CanCommunication::State& state() { return communication->m_state; }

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

    // The file at the fixed path (under the root), folders made; executable for writeScript.
    void writeScript(const std::string& fixedPath, const std::string& text)
    {
        testsupport::writeScript(root().path(fixedPath), text);
    }
    void writeFile(const std::string& fixedPath, const std::string& text)
    {
        testsupport::writeFile(root().path(fixedPath), text);
    }
    std::string fileText(const std::string& fixedPath) { return readFile(root().path(fixedPath)); }
    // Starts the real motor-hub (logging to <root>/motor-hub.log).
    std::unique_ptr<testsupport::ChildProgram> startMotorHub() { return World::start(MOTOR_HUB_BINARY, "motor-hub"); }

    std::unique_ptr<SensorStandIns> sensors;
    std::unique_ptr<HubProgram> hub;
    std::unique_ptr<BusPeer> peer;

    // Set before SetUp to start without the hub (makeCan then finds no stand-in).
    bool withHub { true };

private:
    unsigned m_frameMarks { 0 };
};

} // namespace mhtest
