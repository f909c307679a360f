#include "CanCommunication.h"

#include "MotorHubBlocks.h"
#include "StartupContext.h"

#include <cstddef>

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
    if (getServerConnection())
        getServerConnection()->handler = nullptr;
}

bool CanCommunication::startCommunication()
{
    return false;
}

int CanCommunication::run()
{
    return 0;
}
