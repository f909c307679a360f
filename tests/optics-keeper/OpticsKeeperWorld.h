#pragma once

// The world optics-keeper runs in: the test world (the 23 blocks, the real broker, a recorder
// of every posted event, this process playing the GUI, the camera link and the motors), the
// real settings manager, the lens folders of the root with files the peer writes, and the real
// optics-keeper as a child.

#include "ChildProgram.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "SharedText.h"
#include "World.h"

#include "gen/Blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oktest {

using nlohmann::json;
using testsupport::eventually;

// A text field of a block, up to its first NUL or its end.
template <size_t N>
std::string text(const char (&field)[N])
{
    return sharedtext::read(field, N);
}

class OpticsKeeperWorld : public testsupport::WorldTest {
protected:
    OpticsKeeperWorld();
    ~OpticsKeeperWorld() override;

    // The folders as the program joins them.
    std::string internalFolder() const { return root().path("/home/root//MVR/"); }
    std::string defaultsFolder() const { return root().path("/usr/share/jq-6/defaults//MVR/"); }

    // name.tab in folder, from a recipe of the peer (tests/peers/tabfile.py build_file).
    std::string writeLens(const std::string& folder, const std::string& name, const json& recipe);
    // The peer's reading of a file.
    json decode(const std::string& file);
    // The whole records of a file as the peer read them, in file order.
    std::vector<std::vector<uint8_t>> records(const std::string& file);

    // Starts optics-keeper and returns once it answers its events.
    void startProgram(const std::vector<std::string>& args = {});
    // Returns once the program has handled everything posted before, with the ids posted
    // since the last call (the round trip's own records left out).
    std::vector<uint32_t> settle();
    int count(const std::vector<uint32_t>& ids, uint32_t id) const;

    // Stores and posts as set-and-post does; `always` posts also an unchanged value.
    template <typename T, typename V>
    void set(T& field, uint32_t event, V value, bool always = false)
    {
        if (always) {
            field = T(value);
            post(int(event), 0, 0);
        } else {
            setAndPost(field, Notify { event, 0, 0 }, T(value));
        }
    }
    void setText(char* field, size_t size, uint32_t event, const std::string& text);
    template <size_t N>
    void setText(char (&field)[N], uint32_t event, const std::string& text)
    {
        setText(field, N, event, text);
    }

    gen::MemLens& lens { mem<gen::MemLens>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemMotors& motors { mem<gen::MemMotors>() };
    gen::MemCamera& camera { mem<gen::MemCamera>() };

    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<testsupport::ChildProgram> program;

private:
    int m_rounds { 0 };
};

// A scale entry of the peer: text, tag, encoder value.
json entry(const std::string& text, int tag, int encoder);
json bound(int encoder);
// A file of one records chunk.
json lensFile(const std::vector<json>& records);
json scale(int type, const std::vector<json>& entries, json extra = json::object());
json description(const std::string& name, const std::string& brand, int focal, const std::string& serial = "");

} // namespace oktest
