#pragma once

// The world uart-hub runs in: the test world (the blocks, the real broker, a recorder of every
// posted event, this process as another program) with the real settings manager, the
// module-enable line's chip as a folder, the two faces of the text metrics, the add-on host
// peer holding the line "/dev/ttymxc1" under the root, and the real uart-hub as a child.

#include "ChildProgram.h"
#include "PeerProcess.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "UiTestSupport.h"
#include "World.h"

#include "gen/Blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hubtest {

using testsupport::eventually;

// The uids of the fixed items' views, in the order the add-on builds them.
enum FixedView : int {
    irisTextBox = 1,
    irisTextLabel = 2,
    focusTextBox = 3,
    focusTextLabel = 4,
    zoomTextBox = 5,
    zoomTextLabel = 6,
    irisStrip = 7,
    irisMarker = 8,
    irisScaleStrip = 9,
    focusFrame = 10,
    focusCentreLine = 11,
    focusBand = 12,
    focusScaleStrip = 13,
};

// A colour word as the host's model holds it: signed.
inline int wire(uint32_t color)
{
    return int(color);
}

// Five entries with the overlay flag and a line (bits 1 and 0), at encoder values 0, 1000, ...
// 4000 of a table from 0 to 4000, texts "e0" ... "e4".
void writeTable(gen::LensTable& table, bool active);

class UartHubWorld : public testsupport::WorldTest {
protected:
    UartHubWorld();
    ~UartHubWorld() override;

    std::string node() const { return root().path("/dev/ttymxc1"); }
    // A file of the module-enable line's chip folder ("12", "12.log"); empty when missing.
    std::string gpio(const std::string& file) const;

    void attachHost();
    // Starts uart-hub; returns once its loop runs (the add-on's link was reset).
    void startProgram();
    // The handshake at 115200, the speed request, and the handshake at 230400.
    void linkAtTargetSpeed(int heartbeatMs = 300);
    // Two handshakes (the second at the switched speed), the upload and the registration, then
    // instance 0 opened and every fixed view created. Also after a connection ended, once the
    // add-on is back at 115200 and the host has left.
    void connect(int heartbeatMs = 300);
    std::string host(const std::string& line) { return m_host->command(line); }
    nlohmann::json views() { return nlohmann::json::parse(host("views")); }
    nlohmann::json view(int uid) { return nlohmann::json::parse(host("view " + std::to_string(uid))); }
    // Waits until the view's member at the dotted path holds the JSON value.
    void waitView(int uid, const std::string& path, const std::string& value)
    {
        host("waitview " + std::to_string(uid) + " " + path + " " + value);
    }
    // The uids of views with this parent and type, ascending.
    std::vector<int> children(int parent, int type);
    // The events of the program's log since it started.
    std::string log() const { return program->log(); }

    template <typename T, typename V>
    void set(T& field, uint32_t event, V value)
    {
        setAndPost(field, Notify { event, 0, 0 }, T(value));
    }
    void again(uint32_t event) { post(int(event), 0, 0); }

    gen::MemServiceMode& service { mem<gen::MemServiceMode>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemCamera& camera { mem<gen::MemCamera>() };
    gen::MemLens& lens { mem<gen::MemLens>() };
    gen::MemDistanceMeasure& distance { mem<gen::MemDistanceMeasure>() };
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemGuiLocal& guiLocal { mem<gen::MemGuiLocal>() };

    uitest::Fonts fonts;
    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<testsupport::PeerProcess> m_host;
    std::unique_ptr<testsupport::ChildProgram> program;
};

} // namespace hubtest
