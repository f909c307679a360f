#pragma once

// The world diopter runs in: the test world (the 23 blocks, the real broker, a recorder of
// every posted event, this process playing the GUI and the lens manager), the real settings
// manager, the diopter folders of the root with files that python3's json writes, and the
// real diopter as a child.

#include "ChildProgram.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "SharedText.h"
#include "World.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dptest {

using testsupport::eventually;

class DiopterWorld : public testsupport::WorldTest {
protected:
    DiopterWorld();
    ~DiopterWorld() override;

    // The folders as the program joins them.
    std::string internalFolder() const { return root().path("/home/root//DIOPTERS/"); }
    std::string defaultsFolder() const { return root().path("/usr/share/jq-6/defaults//DIOPTERS/"); }
    // A path here as the programs share and keep it: the device's, without the root.
    std::string shared(const std::string& here) const { return here.substr(root().folder().size()); }

    // folder/name: the JSON text as python3's json reads and writes it (member order kept).
    std::string writeModel(const std::string& folder, const std::string& name, const std::string& jsonText);
    // folder/name with exactly these bytes.
    std::string writeRaw(const std::string& folder, const std::string& name, const std::string& bytes);

    // Starts diopter and returns once it answers its events.
    void startProgram(const std::vector<std::string>& args = {});
    // Returns once the program has handled everything posted before, with the ids posted
    // since the last call (the round trip's own records left out).
    std::vector<uint32_t> settle();
    int count(const std::vector<uint32_t>& ids, uint32_t id) const;

    // The GUI's load request, answered: the ids posted meanwhile.
    std::vector<uint32_t> load(const std::string& path);

    template <typename T, typename V>
    void set(T& field, uint32_t event, V value)
    {
        field = T(value);
        post(int(event), 0, 0);
    }
    template <size_t N>
    void setText(char (&field)[N], uint32_t event, const std::string& text)
    {
        sharedtext::write(field, N, text);
        post(int(event), 0, 0);
    }
    // The lens manager's description of the active lens, and its event.
    void setLens(const std::string& brand, const std::string& text);

    std::string recent(int index) const;
    // A rear diopter with a 1 mm shim, the camera giving focal length and T-stop.
    void rearWithInputs();

    gen::MemDiopter& diopter { mem<gen::MemDiopter>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemSemiPersistent& semi { mem<gen::MemSemiPersistent>() };
    gen::MemCamera& camera { mem<gen::MemCamera>() };
    gen::MemLens& lens { mem<gen::MemLens>() };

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

} // namespace dptest
