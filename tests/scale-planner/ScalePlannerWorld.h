#pragma once

// The world scale-planner runs in: the test world (the 23 blocks, the real broker, a recorder
// of every posted event, this process playing the ring wizard, the file browser's GUI and the
// knob), the real settings manager, the ring folders of the root, and the real scale-planner
// as a child.

#include "ChildProgram.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "World.h"

#include "gen/Blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sptest {

using nlohmann::json;
using testsupport::eventually;

class ScalePlannerWorld : public testsupport::WorldTest {
protected:
    ScalePlannerWorld();
    ~ScalePlannerWorld() override;

    // The folders as the program joins them.
    std::string internalFolder() const { return root().path("/home/root/RINGS/"); }
    // A path here as the programs share and keep it: the device's, without the root.
    std::string shared(const std::string& here) const { return here.substr(root().folder().size()); }
    std::string defaultsFolder() const { return root().path("/usr/share/jq-6/defaults/RINGS/"); }

    // name.rng in folder, built by the peer from a recipe.
    std::string writeRing(const std::string& folder, const std::string& name, const json& recipe);
    // The peer's reading of a file.
    json decode(const std::string& file);

    // Starts scale-planner and returns once it answers its events.
    void startProgram();
    void stopProgram();
    // Returns once the program has handled everything posted before, with the ids posted
    // since the last call (the round trip's own records left out).
    std::vector<uint32_t> settle();
    static int count(const std::vector<uint32_t>& ids, uint32_t id);

    // What the GUI or the knob writes, with set-and-post.
    template <typename T, typename V>
    void set(T& field, uint32_t event, V value)
    {
        setAndPost(field, Notify { event, 0, 0 }, T(value));
    }
    template <size_t N>
    void setText(char (&field)[N], uint32_t event, const std::string& text)
    {
        sharedtext::write(field, text);
        post(int(event), 0, 0);
    }

    // The file browser's GUI: a ring file picked with an action, then the action started.
    void pick(const std::string& folder, const std::string& name, gen::CustomRingAction action);
    // The knob at a fraction of its travel, as the hardware controller posts it.
    void turnKnob(float knob);
    // A request flag set and posted, and the program's answer awaited.
    void request(uint8_t& flag, uint32_t event);

    gen::MemScalePlanner& planner { mem<gen::MemScalePlanner>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemDeviceState& device { mem<gen::MemDeviceState>() };

    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<testsupport::ChildProgram> program;

private:
    int m_rounds { 0 };
};

template <size_t N>
std::string text(const char (&field)[N])
{
    return sharedtext::read(field, N);
}

} // namespace sptest
