/*
 * Drives a real child program through shared memory blocks and posted events, and prepares or
 * reads back its lens files through an external peer tool. Construction lays out empty lens
 * folders, so a test can write lenses before it starts the program. After that, a change is a
 * store into a block followed by its event, and settle() is the barrier that makes the program's
 * reaction readable. The free functions at the end build the JSON recipes that writeLens() hands
 * to the peer.
 */
#include "OpticsKeeperWorld.h"

#include "SharedText.h"
#include "TabPeerRun.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace oktest {

OpticsKeeperWorld::OpticsKeeperWorld()
{
    fs::remove_all(root().path("/home/root"));
    fs::remove_all(root().path("/usr/share/jq-6"));
    fs::create_directories(internalFolder());
    fs::create_directories(defaultsFolder());
    settings = std::make_unique<testsupport::SettingsManager>();
}

OpticsKeeperWorld::~OpticsKeeperWorld()
{
    // A child that has already exited gets no signal. The program goes before the settings
    // manager, the reverse of their start.
    if (program && program->running()) {
        program->signal(SIGTERM);
        program->wait();
    }
    program.reset();
    settings.reset();
}

std::string OpticsKeeperWorld::writeLens(const std::string& folder, const std::string& name, const json& recipe)
{
    fs::create_directories(folder);
    const std::string recipeFile = root().path("/recipe-" + name + ".json");
    // The temporary stream closes at the end of this statement, so the recipe is complete on disk
    // before the peer opens it.
    std::ofstream(recipeFile) << recipe.dump();
    const std::string file = (fs::path(folder) / (name + ".tab")).string();
    tabpeer::run({ "write", recipeFile, file });
    return file;
}

json OpticsKeeperWorld::decode(const std::string& file)
{
    const std::string out = root().path("/decoded.json");
    tabpeer::run({ "decode", file, out });
    std::ifstream in(out);
    return json::parse(in);
}

std::vector<std::vector<uint8_t>> OpticsKeeperWorld::records(const std::string& file)
{
    std::vector<std::vector<uint8_t>> result;
    // The named value keeps the JSON tree alive while the loops hold references into it.
    const json decoded = decode(file);
    for (const json& chunk : decoded["chunks"]) {
        if (!chunk.contains("records"))
            continue;
        for (const json& record : chunk["records"]) {
            const std::string hex = record["hex"];
            std::vector<uint8_t> bytes;
            // Two hex digits make one byte, so "0aff" gives 10 and 255; an odd last digit is
            // dropped.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            result.push_back(bytes);
        }
    }
    return result;
}

void OpticsKeeperWorld::startProgram(const std::vector<std::string>& args)
{
    program = start(OPTICS_KEEPER_BINARY, "optics-keeper", args);
    // The program subscribes before it reads anything; a request is answered once it listens.
    gui.ManualTStopEditStart = 1;
    // The event is posted again on each try, since one sent before the program subscribes goes
    // unanswered. A child that exits ends the wait at once, and the check below turns that into an
    // exception carrying its log.
    const bool answered = eventually([&] {
        if (!program->running())
            return true;
        post(gen::VarManualTStopEditStartChanged, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return gui.ManualTStopEditStart == 0;
    });
    if (!answered || !program->running())
        throw std::runtime_error("optics-keeper never answered:\n" + program->log());
    // Takes the startup events out, so the next settle() reports only what follows.
    settle();
}

std::vector<uint32_t> OpticsKeeperWorld::settle()
{
    // A request of no other use here that the program resets: once its reset is recorded, so
    // is everything the program posted before. The program also hears its own reset; two
    // requests in turn keep that echo from answering the next round. A second round covers
    // what the program does on the events it posted itself in the first.
    std::vector<uint32_t> ids;
    gen::MemLensMarkers& markers = mem<gen::MemLensMarkers>();
    for (int round = 0; round < 2; ++round) {
        const bool even = (m_rounds++ % 2) == 0;
        const uint32_t probe
            = even ? gen::VarLensMarkerZoomClearValueChanged : gen::VarLensMarkerZoomClearAllValueChanged;
        (even ? markers.LensMarkerZoomClearValue : markers.LensMarkerZoomClearAllValue) = 1;
        post(int(probe), 0, 0);
        const auto answered = [probe](const std::vector<Notify>& records) {
            // Two equal records are needed: the post above and the one for the program's reset.
            return std::count(records.begin(), records.end(), Notify { probe, 0, 0 }) >= 2;
        };
        if (!awaitRecords(answered))
            throw std::runtime_error("optics-keeper did not settle:\n" + program->log());
        for (const Notify& record : published()) {
            // Both probe ids are dropped in either round, as an echo of the first may be recorded
            // during the second.
            if (record.id != gen::VarLensMarkerZoomClearValueChanged
                && record.id != gen::VarLensMarkerZoomClearAllValueChanged)
                ids.push_back(record.id);
        }
    }
    return ids;
}

int OpticsKeeperWorld::count(const std::vector<uint32_t>& ids, uint32_t id) const
{
    return int(std::count(ids.begin(), ids.end(), id));
}

void OpticsKeeperWorld::setText(char* field, size_t size, uint32_t event, const std::string& text)
{
    sharedtext::write(field, size, text);
    post(int(event), 0, 0);
}

json entry(const std::string& text, int tag, int encoder)
{
    return { { "text", text }, { "tag", tag }, { "abs", encoder } };
}

json bound(int encoder)
{
    return { { "tag", 0xF0 }, { "abs", encoder } };
}

json lensFile(const std::vector<json>& records)
{
    return { { "end", true }, { "chunks", json::array({ { { "type", 1 }, { "records", records } } }) } };
}

json scale(int type, const std::vector<json>& entries, json extra)
{
    json recipe = { { "type", type }, { "entries", entries } };
    // Keys in extra replace those set above, so an extra "type" wins over the argument.
    recipe.update(extra);
    return { { "scale", recipe } };
}

json description(const std::string& name, const std::string& brand, int focal, const std::string& serial)
{
    return { { "description",
               { { "version", 15 }, { "index", 4711 }, { "focal", focal }, { "name", name }, { "serial", serial },
                 { "brand", brand } } } };
}

} // namespace oktest
