/*
 * Gives the tests a scripted add-on whose behaviour is steered and read through public members.
 * The constructor fills the option and resource tables once, and the registration and resource
 * callbacks hand out pointers into them, valid while the object lives. Instance callbacks open or
 * close the gate that update() checks before it runs a queued request, and callbacks that tests
 * need to observe leave a line in events.
 */
#include "TestAddon.h"

namespace addontest {

namespace {

const char* const modes[] = { "Metric", "Imperial" };

std::string makeLongIcon()
{
    // An SVG whose quotes are stored escaped, with one right at the first cut.
    std::string svg = "<svg xmlns=\\\"http://www.w3.org/2000/svg\\\">";
    // The 42 opening characters and 990 fillers make 4002, trimmed to 3999. The backslash then
    // sits at index 3999 and its quote at 4000, so a cut after 4000 characters falls between them.
    while (svg.size() < 3999)
        svg += "<g/>";
    svg.resize(3999);
    svg += "\\\"";
    while (svg.size() < 6000)
        svg += "<path d=\\\"M0 0\\\"/>";
    return svg + "</svg>";
}

} // namespace

const std::string TestAddon::longIcon = makeLongIcon();

TestAddon::TestAddon()
{
    m_options[0] = { range, "Transparency", 9, {}, {}, 25, 0 };
    m_options[0].min = 0;
    m_options[0].max = 100;
    m_options[1] = { list, "Units", 3, {}, {}, 0, 1 };
    m_options[1].options = modes;
    m_options[1].option_count = 2;
    m_options[2] = { toggle, "Focus assist", 4, {}, {}, 0, 1 };
    m_resources[0] = { 0, 1, "<svg/>" };
    m_resources[1] = { 0, 2, longIcon.c_str() };
}

void TestAddon::update()
{
    ++updates;
    if (instanceOpen && !requests.empty()) {
        auto request = requests.front();
        // Taken off the list before it runs, so a request may append further requests.
        requests.erase(requests.begin());
        request(*this);
    }
}

void TestAddon::registrationInfo(const char** name, int* icon, int* maxInstances,
                                 const addon_api_menu_option** options, int* optionCount)
{
    *name = "WVX APP";
    *icon = 1;
    *maxInstances = 1;
    *options = m_options;
    *optionCount = 3;
}

int TestAddon::onInstanceAdd(int instance)
{
    events.push_back("instance add " + std::to_string(instance));
    if (instance != 0)
        return 1;
    instanceOpen = true;
    return 0;
}

int TestAddon::onInstanceRemove(int instance)
{
    events.push_back("instance remove " + std::to_string(instance));
    if (instance != 0)
        return 1;
    instanceOpen = false;
    return 0;
}

void TestAddon::resourceInfo(const addon_api_resource** resources, int* resourceCount)
{
    *resources = m_resources;
    *resourceCount = 2;
}

int TestAddon::optionType(int uid)
{
    for (const addon_api_menu_option& option : m_options)
        if (option.UID == uid)
            return option.node_type;
    return 0;
}

void TestAddon::onOptionChanged(int, int uid, addon_api_option_value* value)
{
    events.push_back("option " + std::to_string(uid) + " " + std::to_string(value->words[0]));
}

} // namespace addontest
