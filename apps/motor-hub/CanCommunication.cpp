#include "CanCommunication.h"

#include "MotorHubBlocks.h"
#include "StartupContext.h"

#include <cstddef>
#include <sys/epoll.h>

const std::string CanCommunication::CINEFADE_DEVICENAME = "Cinefade";

namespace {

AxisHandling::Blocks axisBlocks()
{
    using namespace motorhub;
    AxisHandling::Blocks blocks;
    blocks.persistent = block<gen::MemPersistent>();
    blocks.dynamic = block<gen::MemDynamic>();
    blocks.distanceMeasure = block<gen::MemDistanceMeasure>();
    blocks.guiLocal = block<gen::MemGuiLocal>();
    blocks.motors = block<gen::MemMotors>();
    blocks.lens = block<gen::MemLens>();
    blocks.camera = block<gen::MemCamera>();
    blocks.lensProgramming = block<gen::MemLensProgramming>();
    blocks.serviceMode = block<gen::MemServiceMode>();
    blocks.debug = block<gen::MemDebug>();
    blocks.scalePlanner = block<gen::MemScalePlanner>();
    blocks.externalDevices = block<gen::MemExternalDevices>();
    return blocks;
}

} // namespace

CanCommunication::Startup::Startup()
{
    StartupPlan plan;
    plan.blocks = motorhub::blocks();
    plan.subscribe = [](ServerConnection& connection) {
        for (uint32_t id : subscribedEvents())
            connection.subscribe(Notify { id, 0, 0 });
    };
    plan.logLevelBlock = &motorhub::blocks().back();
    plan.logLevelOffset = offsetof(gen::MemApp, AppMotorHubLogLevel);
    runStartup(plan);

    // The protocol and calculation layers find their blocks here, before any member is built.
    using namespace motorhub;
    SharedMemProtocolAccess::setSharedBlocks(
        { { block<gen::MemPersistent>(), block<gen::MemDynamic>(), block<gen::MemCamera>(), block<gen::MemLens>(),
            block<gen::MemMotors>(), block<gen::MemGuiLocal>(), block<gen::MemLensProgramming>(),
            block<gen::MemDiopter>(), block<gen::MemExternalDevices>() },
          block<gen::MemDistanceMeasure>(), block<gen::MemDebug>(), block<gen::MemStatic>() });
}

CanCommunication::CanCommunication()
    : axisHandling(getEventPoll(), axisBlocks())
    , busManager([this](unsigned id, const unsigned char* data, unsigned char length,
                        bool extended) { sendCanFrame(id, data, length, extended, true); },
                 [] {}, [] { return false; }, &axisHandling)
    , unified(
          "CAN",
          [this](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
              sendCanFrame(id, data, length, extended, false);
          },
          [this](std::vector<unsigned char>& message, bool extended) { sendPackedFrame(message, extended); },
          lensTablesDone, lensTableMask, [](int axis) { return axis; },
          [this](int axis) { return int(axisHandling.sensorInputFor(gen::Axis(axis))); })
    , cameraLink(unified)
    , qmt([this](unsigned id, const unsigned char* data, unsigned char length,
                 bool extended) { sendCanFrame(id, data, length, extended, false); },
          [this](gen::Axis axis, float& position, float& speed) { computeAxisDemand(axis, position, speed); },
          [this](gen::Axis axis) { return int(axisHandling.sensorInputFor(axis)); }, &cameraLink, &lensTableMask)
    , camera(unified, qmt)
    , can(makeCan("can0", 800))
{
    getServerConnection()->handler = this;
}

CanCommunication::~CanCommunication()
{
    try {
        if (can && can->fd() >= 0)
            getEventPoll()->remove(can->fd());
    } catch (const std::exception&) {
        // Logged where it was raised; the socket is closed below all the same.
    }
    if (can)
        can->close();
    if (getServerConnection())
        getServerConnection()->handler = nullptr;
    closeServerConnection();
}

bool CanCommunication::startCommunication()
{
    if (!can->waitOpen())
        return false;
    can->start(bitRate);
    getEventPoll()->add(can->fd(), this, EPOLLIN);
    return true;
}

int CanCommunication::run()
{
    return 0;
}
