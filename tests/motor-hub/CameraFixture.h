#pragma once

// The camera state handler of the CAN manager on real blocks and the real broker, with the
// real unified camera protocol and lens-control protocol behind it (library
// motorhub_camera_fixture): what the GUI writes is handed in as its event, and the test reads
// what the protocols send to the camera side (frames and request items), what was posted, and
// the log. A scripted camera on the other end answers as the camera link's message tables
// say. Time is the test's own clock.

#include "AccessWorld.h"
#include "Camera.h"
#include "CameraPeer.h"
#include "QmtProtocol.h"
#include "UnifiedCameraLink.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace camerahandler {

using namespace cameratest;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Item numbers of the camera-setting requests.
constexpr unsigned speedItem = 0x331;
constexpr unsigned shutterItem = 0x332;
constexpr unsigned whiteBalanceItem = 0x334;
constexpr unsigned exposureTimeItem = 0x335;
constexpr unsigned userSetupItem = 0x337;

inline Bytes u24(uint32_t value)
{
    return { uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

template <size_t N>
void putText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

class CameraHandler : public accesstest::AccessWorld {
protected:
    void SetUp() override;

    // The handler with both protocols as the CAN manager builds them, the counters a fresh
    // link starts with run out and the camera's lists settled (it has none).
    void makeLink();

    void TearDown() override;

    void deliver(unsigned number, const Bytes& data) { unified->receive(number << 5, data.data(), unsigned(data.size()), 2, 0); }

    // One tick of the link; the camera answers the request items (it has no lists and no
    // clips) and reports its status.
    void step();
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    void settled()
    {
        sent.clear();
        items.clear();
        lensControlSent.clear();
        published();
        newLog();
    }

    bool handle(uint32_t id) { return handler->handleEvent(int(id)); }
    // Handles the event as the program does: what the handler posts comes back from the
    // broker and is handled in turn (it subscribes its own variables). Returns every id
    // posted on the way.
    std::vector<uint32_t> handleWithEchoes(uint32_t id);

    std::vector<Bytes> takeCommands();
    int countFrames(unsigned number) const;
    // The data of the request items handed over, by item number; the rest stays.
    std::vector<Bytes> takeItems(unsigned number);

    gen::MemGuiLocal& guiLocal() { return *static_cast<gen::MemGuiLocal*>(guiLocalBlock->data()); }

    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    bool tablesDone { false };
    int tableMask { 0 };
    ControllerStatus status;
    std::vector<Frame> sent;
    std::vector<Bytes> fresh;
    std::vector<Bytes> items;
    std::vector<unsigned> lensControlSent;
    std::unique_ptr<UnifiedProtocol> unified;
    std::unique_ptr<UnifiedCameraLink> link;
    std::unique_ptr<QmtProtocol> qmt;
    std::unique_ptr<Camera> handler;
};

} // namespace camerahandler
