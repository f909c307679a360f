/*
 * Builds the file tree and shared blocks for range-finder, runs the real program as a child and
 * reads back what it sends and costs. A test that wants the device calls attachDevice before
 * startProgram, because the start handshake runs only when the peer exists. frames needs that peer
 * and cpuSeconds a started program.
 */
#include "RangeFinderWorld.h"

#include "TestProgram.h"

#include "gen/EventIds.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace rftest {

namespace {

// Between two tries of the first event: the program subscribes before it opens its line.
constexpr auto answerStep = std::chrono::milliseconds(20);

} // namespace

RangeFinderWorld::RangeFinderWorld()
{
    std::filesystem::create_directories(root().path("/home/root"));
    std::filesystem::create_directories(root().path("/dev"));
    settings = std::make_unique<SettingsManager>();
    writeFocusTable(false);
}

void RangeFinderWorld::attachDevice()
{
    device = std::make_unique<serialtest::DistanceDevicePeer>(node());
}

void RangeFinderWorld::startProgram()
{
    program = start(RANGE_FINDER_BINARY, "range-finder");
    if (!device)
        return;
    // The request is set once and only its event is repeated, so a 0 read back is the program's
    // answer.
    distance.VxjRequestPacket = 1;
    const bool answered = eventually([&] {
        if (!program->running())
            return false;
        post(int(gen::VarVxjRequestPacketChanged), 0, 0);
        std::this_thread::sleep_for(answerStep);
        return distance.VxjRequestPacket == 0;
    });
    if (!answered)
        throw std::runtime_error("range-finder never answered:\n" + program->log());
    // The control byte as it starts.
    if (frames(1) != std::vector<std::string> { "6d4100" })
        throw std::runtime_error("range-finder's first control frame is not 6d 41 00:\n" + program->log());
    // How often the event was posted depends on when the program subscribed, so one record of it
    // is enough.
    awaitRecords([](const std::vector<Notify>& records) {
        return std::count(records.begin(), records.end(), Notify { gen::VarVxjRequestPacketChanged, 0, 0 }) > 0;
    });
    published();
}

std::vector<std::string> RangeFinderWorld::frames(int count)
{
    std::istringstream answer(device->command("frames " + std::to_string(count)));
    std::vector<std::string> payloads;
    for (std::string payload; answer >> payload;)
        payloads.push_back(payload);
    return payloads;
}

double RangeFinderWorld::cpuSeconds() const
{
    std::ifstream file("/proc/" + std::to_string(program->pid()) + "/stat");
    // The name in parentheses can itself hold spaces and parentheses, so the fields are counted
    // from the last closing one.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the name: state is the first, user and system time the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(") ") + 2));
    std::string field;
    for (int i = 0; i < 11; ++i)
        fields >> field;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    // Both times are in clock ticks: at 100 per second, 150 user and 50 system ticks give 2.0 s.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

void RangeFinderWorld::writeFocusTable(bool active)
{
    gen::LensTable& table = mem<gen::MemLens>().LensTableFocusMeter;
    table.TableActive = active ? 1 : 0;
    table.LensTableLowerBound = 0;
    table.LensTableUpperBound = 60000;
    table.LensTableValueListSize = 2;
    // The values are reciprocal millimetres: 0 is infinity and 0.004 is 1/250 mm, so 30000 counts
    // stand for 0.002, or 500 mm.
    table.LensTableValueList[0] = { 4, 0, 0.0f, {}, {}, {}, 0.0f };
    table.LensTableValueList[1] = { 4, 60000, 0.004f, {}, {}, {}, 0.004f };
}

} // namespace rftest
