#pragma once

// The bus wrapper on a recorded bus with scripted motors (library vlink_wrapper_fixture): every
// frame the unit sends goes to the peers on the bus and their answers come back; a tick is one
// run of the loop, with the peers announcing every 200 ms. The fixed paths lie under the
// process's test root (TestRoot.h).

#include "MotorPeer.h"
#include "vlinkwrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wrappertest {

constexpr int64_t Ms = 1'000'000;
constexpr int64_t Tick = 16 * Ms;

class VLinkWrapperTest : public ::testing::Test {
protected:
    static inline std::vector<std::string> logs;
    static int recordLog(unsigned, const char*, int, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static int logged(const std::string& text) { return int(std::count(logs.begin(), logs.end(), text)); }

    void SetUp() override;
    void TearDown() override;

    void deliver(const CanFrame& frame);
    // Every frame the unit sent since the last call goes to the peers, their answers back.
    void exchange();
    // One loop tick: the peers on the bus announce every 200 ms and report their state.
    void tick();
    void ticks(int n);
    int listedCount() const;
    // A device that is no motor joins the bus alone and is listed.
    void joinDevice(peer::Motor& device, uint8_t type);
    // Both motors join and the unit takes control of them.
    void discover();

    std::vector<CanFrame> sent;
    size_t cursor { 0 };
    int64_t now { 1'000 * Ms };
    int64_t lastAnnounce { 0 };
    int cycles { 0 };
    bool dumpMotors { false };
    int passThrough { 0 };  // a lens-control link passes the bus through
    std::map<int, float> input;
    std::vector<VLinkDataTypes::Axis> removedAxes;
    peer::Motor focus;
    peer::Motor iris;
    std::vector<peer::Motor*> onBus;
    VLinkWrapper wrapper {
        [this](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
            CanFrame frame;
            frame.id = id;
            frame.extended = extended;
            frame.dlc = length;
            std::copy(data, data + length, frame.data.begin());
            sent.push_back(frame);
        },
        [] {}, [] { return false; }, [this] { return now; }
    };
};

} // namespace wrappertest
