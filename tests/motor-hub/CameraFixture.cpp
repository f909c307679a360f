/*
 * Builds a camera handler with two real protocols on the test's blocks, drives them tick by tick
 * and sorts what they send. makeLink builds the objects in the order in which each needs the ones
 * before it, and both it and TearDown release them the other way round. The protocols' send
 * callbacks only record into sent, fresh and lensControlSent; step answers the fresh request items
 * as the camera and moves them to items. A test then picks commands and items out by number, and
 * what it does not take stays for a later check.
 */
#include "CameraFixture.h"

namespace camerahandler {

void CameraHandler::SetUp()
{
    AccessWorld::SetUp();
    // A fatal failure in the base only returns from its own SetUp, so it is checked here before
    // anything is built on the blocks.
    if (HasFatalFailure())
        return;
    makeLink();
}

void CameraHandler::makeLink()
{
    // The old objects go first, users before what they use. A test may call this again, and
    // replacing unified alone would leave link, qmt and handler built on a destroyed object.
    handler.reset();
    qmt.reset();
    link.reset();
    unified.reset();
    unified = std::make_unique<UnifiedProtocol>(
        blocks(), "CAN",
        [this](unsigned message, const unsigned char* data, unsigned char length, bool extended) {
            sent.push_back({ UnifiedProtocol::canIdentifier(message, extended), extended,
                             Bytes(data, data + length) });
        },
        [this](std::vector<unsigned char>& item, bool) { fresh.push_back(item); }, tablesDone, tableMask,
        [](int axis) { return axis; }, [](int) { return 3; }, [this] { return now; });
    link = std::make_unique<UnifiedCameraLink>(*unified);
    qmt = std::make_unique<QmtProtocol>(
        blocks(),
        [this](unsigned number, const unsigned char*, unsigned char, bool) { lensControlSent.push_back(number); },
        [](gen::Axis, float& position, float& speed) { position = speed = 0.0f; }, [](gen::Axis) { return 3; },
        link.get(), &tableMask, [this] { return now; });
    handler = std::make_unique<Camera>(blocks(), *unified, *qmt);
    deliver(0x001, CameraInformation { .type = 3 }.bytes());
    steps(UnifiedProtocol::resendSteps + 5);
    ASSERT_EQ(unified->cameraListState(), 6) << "the camera's lists are settled";
    settled();
}

void CameraHandler::TearDown()
{
    handler.reset();
    qmt.reset();
    link.reset();
    unified.reset();
    AccessWorld::TearDown();
}

void CameraHandler::step()
{
    now += 16ms;
    unified->periodicStep();
    for (const Bytes& item : fresh) {
        items.push_back(item);
        const unsigned number = unsigned((item[0] << 8) | item[1]) >> 5;
        if (number == 0x330)
            deliver(0x430, u16(0));
        else if (number == 0x370)
            deliver(0x470, Bytes { 0 });
    }
    fresh.clear();
    deliver(0x420, status.bytes());
}

std::vector<uint32_t> CameraHandler::handleWithEchoes(uint32_t id)
{
    EXPECT_TRUE(handle(id));
    std::vector<uint32_t> all;
    // Five rounds at most, so events that keep causing each other end the loop instead of hanging
    // the test.
    for (int round = 0; round < 5; ++round) {
        const std::vector<uint32_t> ids = publishedIds();
        if (ids.empty())
            break;
        all.insert(all.end(), ids.begin(), ids.end());
        for (uint32_t echo : ids)
            handle(echo);
    }
    return all;
}

std::vector<Bytes> CameraHandler::takeCommands()
{
    std::vector<Bytes> commands;
    std::vector<Frame> rest;
    for (Frame& frame : sent) {
        if (frame.number() == UnifiedProtocol::commandMessage)
            commands.push_back(frame.data);
        else
            rest.push_back(frame);
    }
    sent = rest;
    return commands;
}

int CameraHandler::countFrames(unsigned number) const
{
    return int(std::count_if(sent.begin(), sent.end(), [number](const Frame& f) { return f.number() == number; }));
}

std::vector<Bytes> CameraHandler::takeItems(unsigned number)
{
    std::vector<Bytes> taken;
    std::vector<Bytes> rest;
    for (Bytes& item : items) {
        if ((unsigned((item[0] << 8) | item[1]) >> 5) == number)
            taken.emplace_back(item.begin() + 2, item.end());
        else
            rest.push_back(item);
    }
    items = rest;
    return taken;
}

} // namespace camerahandler
