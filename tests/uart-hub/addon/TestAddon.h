#pragma once

// A small add-on for the tests: three menu options, two icon resources (the second longer than
// one upload piece), instance 0 only, and a list of view requests that update() sends through
// the packet queue once an instance is open.

#include "AddonBase.h"

#include <functional>
#include <string>
#include <vector>

namespace addontest {

class TestAddon : public AddonBase {
public:
    TestAddon();

    int instance() override { return 0; }
    void update() override;
    void registrationInfo(const char** name, int* icon, int* maxInstances, const addon_api_menu_option** options,
                          int* optionCount) override;
    int onInstanceAdd(int instance) override;
    int onInstanceRemove(int instance) override;
    void resourceInfo(const addon_api_resource** resources, int* resourceCount) override;
    int optionType(int uid) override;
    void onOptionChanged(int instance, int uid, addon_api_option_value* value) override;
    void onHeartbeatTimeout() override { events.push_back("heartbeat timeout"); }
    void onViewResponse(int requestId, int response, int, int, const char*) override
    {
        events.push_back("view response " + std::to_string(requestId) + " " + std::to_string(response));
    }

    // Runs on the next update() turns, one per turn, while an instance is open.
    std::vector<std::function<void(TestAddon&)>> requests;
    std::vector<std::string> events;
    int updates = 0;
    bool instanceOpen = false;

    static const std::string longIcon;

private:
    addon_api_menu_option m_options[3];
    addon_api_resource m_resources[2];
};

} // namespace addontest
