// Any run of frames from the other lens-control devices on the bus (a master that reports,
// slaves that demand and steer the zoom), with the unit's ticks between them and its clock
// moving on: every frame is taken or refused, every frame the unit sends is a CAN frame, and
// whatever the devices wrote into shared memory stays inside its blocks. The camera link is
// the real one, over the unified camera protocol.
//   input: frames, each a control byte (bit 0: extended id, bit 1: a tick after it, bit 2: the
//   bus is healthy at that tick, bits 3..7: milliseconds the clock moves on, times 64), the
//   message (a byte below 240 picks one of the protocol's numbers, any other is the number
//   itself times 8), the length (its low nibble, up to 15, held to what is left) and the data

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "QmtProtocol.h"
#include "UnifiedCameraLink.h"
#include "UnifiedProtocol.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzsupport::check;

namespace {

constexpr std::array<unsigned, 20> messages {
    QmtProtocol::zoomDemandMessage,     QmtProtocol::focusIrisDemandMessage, QmtProtocol::runStopMessage,
    QmtProtocol::torqueMessage,         QmtProtocol::slaveStatusMessage,     QmtProtocol::slavePresentMessage,
    QmtProtocol::motorStatusMessage,    QmtProtocol::announceMessage,        QmtProtocol::positionsMessage,
    QmtProtocol::cameraStatusMessage,   QmtProtocol::footageMessage,         QmtProtocol::lensValuesMessage,
    QmtProtocol::torqueLevelsMessage,   QmtProtocol::exposureMessage,        539,
    QmtProtocol::remoteControlMessage,  QmtProtocol::cameraStatus2Message,   QmtProtocol::zoomLimitsMessage,
    QmtProtocol::zoomSoftLimitsMessage, QmtProtocol::focusDistanceMessage,
};

void checkFrame(unsigned n, const unsigned char*, unsigned char length, bool extended)
{
    check(length <= 8 && n < (extended ? 1u << 29 : 0x800u));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::FuzzWorld& world = fuzzsupport::FuzzWorld::get();
    world.clear();
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const auto clock = [&now] { return now; };
    bool tablesDone = false;
    int tableFlags = 0;
    UnifiedProtocol camera(
        world.blocks(), "CAN", checkFrame, [](std::vector<unsigned char>& item, bool) { check(item.size() >= 2); }, tablesDone, tableFlags,
        [](int axis) { return axis; }, [](int) { return 3; }, clock);
    UnifiedCameraLink link(camera);
    int tableMask = 0;
    QmtProtocol protocol(
        world.blocks(), checkFrame,
        [](gen::Axis, float& position, float& speed) {
            check(position == position && speed == speed); // no NaN handed out
        },
        [](gen::Axis axis) { return int(axis) % 4; }, &link, &tableMask, clock);
    protocol.linkStateHook = [] {};
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        const unsigned n = data[at + 1] < 240 ? messages[data[at + 1] % messages.size()] : unsigned(data[at + 1]) * 8;
        const size_t length = std::min(size_t(data[at + 2] & 0x0F), size - at - 3);
        at += 3;
        std::vector<unsigned char> frame(data + at, data + at + length); // exact size
        at += length;
        protocol.receive(n << 5, frame.data(), unsigned(length), control & 1);
        now += std::chrono::milliseconds((control >> 3) * 64);
        if (control & 2)
            protocol.tick((control & 4) != 0);
    }
    protocol.tick(true);
    return 0;
}
