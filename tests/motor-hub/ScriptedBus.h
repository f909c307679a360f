#pragma once

// The motor bus's scripted devices around the CAN manager object's bus manager: they announce
// on their own 200 ms period, answer the frames the object sent and report their motors.

#include "CanWireFrame.h"
#include "MotorPeer.h"
#include "VLinkManager.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace mhtest {

class ScriptedBus {
public:
    static void deliver(VLinkManager& bus, const CanFrame& frame)
    {
        bus.receiveFrame(frame.id, frame.data.data(), frame.dlc, frame.extended);
    }

    // Each motor-bus frame the object sent goes to the devices; their answers come back.
    static void answer(VLinkManager& bus, const std::vector<peer::Motor*>& devices,
                       const std::vector<CanWireFrame>& sent)
    {
        for (const CanWireFrame& wire : sent) {
            if (!(wire.id & CanWireFrame::ExtendedFlag))
                continue;
            CanFrame frame;
            frame.id = wire.id & CanWireFrame::IdMask;
            frame.extended = true;
            frame.dlc = wire.length;
            std::memcpy(frame.data.data(), wire.data, 8);
            for (peer::Motor* device : devices)
                if (auto reply = device->answer(frame))
                    deliver(bus, *reply);
        }
    }

    // One loop step: the announces when due, the bus manager's run, the answers to what it
    // sent (takeSent gives those frames), the motors' reports.
    template <typename TakeSent>
    void tick(VLinkManager& bus, const std::vector<peer::Motor*>& devices, TakeSent takeSent)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastAnnounce >= std::chrono::milliseconds(200)) {
            m_lastAnnounce = now;
            for (peer::Motor* device : devices)
                deliver(bus, device->announce());
        }
        bus.run(0, true, false);
        answer(bus, devices, takeSent());
        for (peer::Motor* device : devices) {
            if (device->identity.motors == 0)
                continue;
            deliver(bus, device->control());
            deliver(bus, device->report());
        }
    }

private:
    std::chrono::steady_clock::time_point m_lastAnnounce {};
};

} // namespace mhtest
