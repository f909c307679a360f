#pragma once

// The add-on host's side of view packets: a test add-on brought to a running connection by the
// host's tokens and packets, every packet it writes recorded, the queue flushed with a large
// budget, and the view packets read back into the picture the host would draw.

#include "AddonBase.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace addontest {

class ScreenAddon : public AddonBase {
public:
    int instance() override { return 0; }
    void registrationInfo(const char** name, int* icon, int* maxInstances, const addon_api_menu_option** options,
                          int* optionCount) override;
    int onInstanceAdd(int) override { return 0; }
    int onInstanceRemove(int) override { return 0; }
};

struct HostView {
    int uid = 0;
    int parent = -2;
    int type = -1;
    int x = 0, y = 0, width = 0, height = 0;
    int background = 0;
    int border = 0;
    bool visible = false;
    std::string text;
    int font = -1;
    int size = 0;
    int textColor = 0;
    int resource = 0;
};

class HostScreen {
public:
    HostScreen();
    // Without a connection (before the handshake).
    explicit HostScreen(bool connect);

    // Writes out the whole queue; the packets of this flush as JSON, and the picture updated.
    std::vector<nlohmann::json> flush();
    // Request ids of the packets of the last flush.
    std::vector<int> requestIds() const;
    bool has(int uid) const { return views.count(uid) != 0; }
    const HostView& view(int uid) const { return views.at(uid); }

    ScreenAddon addon;
    std::map<int, HostView> views;
    std::vector<nlohmann::json> last;
    // Every view create and remove seen, as "create <uid>" / "remove <uid>".
    std::vector<std::string> lifecycle;

private:
    void apply(const nlohmann::json& packet);
    std::vector<std::string> line;
};

} // namespace addontest
