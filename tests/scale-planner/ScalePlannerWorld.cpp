#include "ScalePlannerWorld.h"

#include "RingTestSupport.h"
#include "SharedText.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace sptest {

ScalePlannerWorld::ScalePlannerWorld()
{
    fs::create_directories(root().path("/home/root"));
    settings = std::make_unique<testsupport::SettingsManager>();
}

ScalePlannerWorld::~ScalePlannerWorld()
{
    stopProgram();
    settings.reset();
}

std::string ScalePlannerWorld::writeRing(const std::string& folder, const std::string& name, const json& recipe)
{
    fs::create_directories(folder);
    const std::string file = (fs::path(folder) / (name + ".rng")).string();
    std::ofstream(file, std::ios::binary) << ringtest::peerImage(recipe);
    return file;
}

json ScalePlannerWorld::decode(const std::string& file)
{
    return json::parse(ringtest::runPeer({ "decode", file }));
}

void ScalePlannerWorld::startProgram()
{
    program = start(SCALE_PLANNER_BINARY, "scale-planner");
    // The program subscribes before it does anything else; a request is answered once it
    // listens (the action None loads nothing).
    planner.CustomRingAction = gen::CustomRingAction::None;
    planner.CustomRingActionStart = 1;
    const bool answered = eventually([&] {
        if (!program->running())
            return true;
        post(gen::VarCustomRingActionStartChanged, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return planner.CustomRingActionStart == 0;
    });
    if (!answered || !program->running())
        throw std::runtime_error("scale-planner never answered:\n" + program->log());
    settle();
}

void ScalePlannerWorld::stopProgram()
{
    if (program && program->running()) {
        program->signal(SIGTERM);
        program->wait();
    }
    program.reset();
}

std::vector<uint32_t> ScalePlannerWorld::settle()
{
    // Two requests of no other use here that the program resets (a move stop without a move,
    // an action start with the action None): once the reset is recorded, so is everything
    // the program posted before. Taking them in turn keeps the echo of one round's reset from
    // answering the next. A second round covers what the program does on its own posts.
    std::vector<uint32_t> ids;
    for (int round = 0; round < 2; ++round) {
        const bool even = (m_rounds++ % 2) == 0;
        const uint32_t probe = even ? gen::VarRingProgrammingMoveStopChanged : gen::VarCustomRingActionStartChanged;
        if (!even)
            planner.CustomRingAction = gen::CustomRingAction::None;
        (even ? planner.RingProgrammingMoveStop : planner.CustomRingActionStart) = 1;
        post(int(probe), 0, 0);
        const auto answered = [probe](const std::vector<Notify>& records) {
            return std::count(records.begin(), records.end(), Notify { probe, 0, 0 }) >= 2;
        };
        if (!awaitRecords(answered))
            throw std::runtime_error("scale-planner did not settle:\n" + program->log());
        for (const Notify& record : published()) {
            if (record.id != gen::VarRingProgrammingMoveStopChanged && record.id != gen::VarCustomRingActionStartChanged)
                ids.push_back(record.id);
        }
    }
    return ids;
}

int ScalePlannerWorld::count(const std::vector<uint32_t>& ids, uint32_t id)
{
    return int(std::count(ids.begin(), ids.end(), id));
}

void ScalePlannerWorld::pick(const std::string& folder, const std::string& name, gen::CustomRingAction action)
{
    sharedtext::write(gui.FileBrowserSelectionPath, folder);
    sharedtext::write(gui.FileBrowserSelectionName, name);
    planner.CustomRingAction = action;
    request(planner.CustomRingActionStart, gen::VarCustomRingActionStartChanged);
    planner.CustomRingAction = gen::CustomRingAction::None;
}

void ScalePlannerWorld::turnKnob(float knob)
{
    dynamic.Knob = knob;
    post(gen::VarKnobChanged, 0, 0);
}

void ScalePlannerWorld::request(uint8_t& flag, uint32_t event)
{
    flag = 1;
    post(int(event), 0, 0);
    if (!eventually([&] { return flag == 0 || !program->running(); }) || !program->running())
        throw std::runtime_error("scale-planner did not answer the request:\n" + program->log());
}

} // namespace sptest
