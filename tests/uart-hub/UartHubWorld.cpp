#include "UartHubWorld.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hubtest {

UartHubWorld::UartHubWorld()
{
    std::filesystem::create_directories(root().path("/dev/gpiochip5"));
    std::filesystem::create_directories(root().path("/home/root"));
    settings = std::make_unique<testsupport::SettingsManager>();
    // The add-on's own lines and the speed changes are written at DebugLight.
    mem<gen::MemApp>().AppUartHubLogLevel = gen::LogLevel::DebugLight;
    guiLocal.FocusScaleMagnificationValue = 1.0f;
}

UartHubWorld::~UartHubWorld()
{
    // The program goes before the line's holder, so it never sees the line hang up.
    program.reset();
    m_host.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root().path("/dev/gpiochip5"), ignored);
}

std::string UartHubWorld::gpio(const std::string& file) const
{
    std::ifstream in(root().path("/dev/gpiochip5/" + file));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void UartHubWorld::attachHost()
{
    m_host = std::make_unique<testsupport::PeerProcess>("addonhost.py", std::vector<std::string> { "serve", node() });
}

void UartHubWorld::startProgram()
{
    program = start(UART_HUB_BINARY, "uart-hub");
    if (m_host)
        program->waitForLog("Setting baudrate to 115200", "uart-hub");
}

void UartHubWorld::linkAtTargetSpeed(int heartbeatMs)
{
    host("heartbeat " + std::to_string(heartbeatMs));
    host("handshake");
    host("wait connection request Test A");
    host("wait speed request 230400");
    host("waitspeed 230400");
    host("handshake");
    host("wait connection request Test A");
}

void UartHubWorld::connect(int heartbeatMs)
{
    linkAtTargetSpeed(heartbeatMs);
    host("wait registered WVX APP options=10 layout=ok");
    if (host("open 0") != "0")
        throw std::runtime_error("instance 0 refused");
    host("wait create " + std::to_string(focusScaleStrip));
}

std::vector<int> UartHubWorld::children(int parent, int type)
{
    std::vector<int> uids;
    const nlohmann::json all = views();
    for (const auto& [uid, v] : all.items())
        if (v.is_object() && v.value("parent_UID", 0) == parent && v.value("view_type", -1) == type)
            uids.push_back(std::stoi(uid));
    std::sort(uids.begin(), uids.end());
    return uids;
}

void writeTable(gen::LensTable& table, bool active)
{
    table = {};
    table.TableActive = active ? 1 : 0;
    table.LensTableLowerBound = 0;
    table.LensTableUpperBound = 4000;
    table.LensTableValueListSize = 5;
    for (int i = 0; i < 5; ++i) {
        gen::ScaleValues& entry = table.LensTableValueList[i];
        entry.TableEntryFlags = 3;
        entry.EncoderValue = 1000 * i;
        std::snprintf(entry.PrimaryEngravedValueAsString, sizeof entry.PrimaryEngravedValueAsString, "e%d", i);
    }
}

} // namespace hubtest
