/*
 * Plays the host for an add-on under test and keeps the picture that the add-on's packets
 * describe. The constructor installs a write callback that appends to line and, unless told not to
 * connect, leads the add-on through the handshake. flush() then empties the queue through that
 * callback, parses each recorded write and hands it to apply(), which updates views and lifecycle.
 * The picture is therefore as old as the last flush(): a test has to call it before it looks at a
 * view.
 */
#include "HostScreen.h"

#include "AddonLink.h"
#include "AddonTestSupport.h"

#include <cstring>
#include <stdexcept>

namespace addontest {

namespace {

void feed(AddonBase& addon, const std::string& bytes)
{
    addon.receive(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

} // namespace

void ScreenAddon::registrationInfo(const char** name, int* icon, int* maxInstances,
                                   const addon_api_menu_option** options, int* optionCount)
{
    *name = "Screen";
    *icon = 1;
    *maxInstances = 1;
    *options = nullptr;
    *optionCount = 0;
}

HostScreen::HostScreen() : HostScreen(true) {}

HostScreen::HostScreen(bool connect)
{
    AddonCallbacks callbacks;
    // The callback holds this, so the HostScreen must stay at one address while the add-on can
    // write. Returning the full length reports the write as complete.
    callbacks.write = [this](const char* data, unsigned length) {
        line.emplace_back(data, length);
        return int(length);
    };
    callbacks.setBaud = [](int) {};
    callbacks.targetBaud = 115200;
    addon.start(callbacks);
    if (!connect)
        return;
    // Each feed is followed by a poll, so the add-on works through one handshake step before the
    // bytes of the next arrive.
    feed(addon, token(AddonLink::testToken));
    addon.poll(4096);
    feed(addon, token(AddonLink::successToken));
    addon.poll(4096);
    addon.poll(4096); // the connection packet
    feed(addon, R"({"type":1,"response":1})");
    addon.poll(4096);
    if (addon.connection() == nullptr)
        throw std::runtime_error("the host screen's add-on did not connect");
    line.clear();
}

std::vector<nlohmann::json> HostScreen::flush()
{
    // Drops whatever was written since the last flush, for example by a poll, so the result holds
    // this flush alone.
    line.clear();
    addon.flushQueue(1u << 24);
    last.clear();
    for (const std::string& text : line) {
        // One write has to be one whole packet, since parse() throws on a fragment. apply() must
        // read the packet before it is moved into last.
        nlohmann::json packet = nlohmann::json::parse(text);
        apply(packet);
        last.push_back(std::move(packet));
    }
    line.clear();
    return last;
}

std::vector<int> HostScreen::requestIds() const
{
    std::vector<int> ids;
    // A packet without a request number yields -1, which keeps the ids in step with last.
    for (const nlohmann::json& packet : last)
        ids.push_back(packet.value("request_ID", -1));
    return ids;
}

void HostScreen::apply(const nlohmann::json& p)
{
    const int type = p.value("type", -1);
    const int uid = p.value("view_UID", 0);
    if (type == 101) {
        HostView v;
        v.uid = uid;
        v.parent = p.at("parent_UID");
        v.type = p.at("view_type");
        v.visible = p.at("visible");
        v.x = p.at("position").at("x");
        v.y = p.at("position").at("y");
        // The packet is const, and operator[] on const JSON is undefined for an absent key, hence
        // the contains() check first.
        if (p.contains("rect_properties")) {
            const auto& r = p["rect_properties"];
            v.background = r.at("bg_color");
            v.border = r.at("border_color");
            v.width = r.at("size").at("x");
            v.height = r.at("size").at("y");
        }
        if (p.contains("text_properties")) {
            const auto& t = p["text_properties"];
            v.text = t.at("text");
            v.font = t.at("font");
            v.size = t.at("size");
            v.textColor = t.at("text_color");
        }
        if (p.contains("icon_properties")) {
            const auto& i = p["icon_properties"];
            v.resource = i.value("resource", 0);
            v.height = i.value("height", 0);
        }
        views[uid] = v;
        lifecycle.push_back("create " + std::to_string(uid));
    } else if (type == 103) {
        views.erase(uid);
        lifecycle.push_back("remove " + std::to_string(uid));
    } else if (type == 102) {
        // An unseen uid gets a default entry here, so has() can turn true without a create. Fields
        // absent from the packet keep their earlier values.
        HostView& v = views[uid];
        v.uid = uid;
        if (p.contains("position")) {
            v.x = p["position"].at("x");
            v.y = p["position"].at("y");
        }
        if (p.contains("visible"))
            v.visible = p["visible"];
        if (p.contains("rect_properties")) {
            const auto& r = p["rect_properties"];
            if (r.contains("size")) {
                v.width = r["size"].at("x");
                v.height = r["size"].at("y");
            }
            if (r.contains("bg_color"))
                v.background = r["bg_color"];
            if (r.contains("border_color"))
                v.border = r["border_color"];
        }
        if (p.contains("text_properties") && p["text_properties"].contains("text"))
            v.text = p["text_properties"]["text"];
    }
}

} // namespace addontest
