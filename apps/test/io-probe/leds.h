#pragma once

// The unit's LEDs as the kernel's LED class offers them: one folder per LED under
// "/sys/class/leds/", set by name through its brightness file.

#include "AttributeFile.h"

#include <memory>
#include <string>
#include <vector>

class Leds {
public:
    Leds() = default;
    ~Leds() = default;
    Leds(const Leds&) = delete;
    Leds& operator=(const Leds&) = delete;

    // Appends every LED of the folder, in listing order; raises "dir" when it cannot be listed.
    void scan();
    // Raises "<name>: No such led" for a name not listed, "open" or "write" when the file
    // refuses the value. A file opened once stays open.
    void set(const char* name, int brightness);

private:
    struct Led {
        std::string name;
        // Opened by the first setting, kept for the later ones.
        std::unique_ptr<AttributeFile> brightness;
    };
    std::vector<Led> m_leds;
};
