/*
 * Lists the LED folders once, then sets brightness by name through files opened on demand. scan()
 * has to run before set(), which searches only the names scan() stored.
 */
#include "leds.h"

#include "Host.h"
#include "Log.h"

#include <cstring>
#include <dirent.h>

namespace {

constexpr const char* ledFolder = "/sys/class/leds/";

} // namespace

void Leds::scan()
{
    DIR* folder = ::opendir(host::path(ledFolder).c_str());
    if (!folder)
        THROW_SYSTEM_ERROR("dir");
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name is copied into a std::string because the next readdir may overwrite the entry.
        m_leds.push_back(Led { entry->d_name, nullptr });
    }
    ::closedir(folder);
}

void Leds::set(const char* name, int brightness)
{
    Led* led = nullptr;
    // After a second scan() a name is listed twice; the first match is used.
    for (Led& candidate : m_leds)
        if (candidate.name == name) {
            led = &candidate;
            break;
        }
    if (!led)
        RAISE_ERROR("%s: No such led", name);
    if (!led->brightness) {
        led->brightness = AttributeFile::open(std::string(ledFolder) + led->name + "/brightness");
        if (!led->brightness)
            THROW_SYSTEM_ERROR("open");
    }
    if (!led->brightness->write(std::to_string(brightness)))
        THROW_SYSTEM_ERROR("write");
}
