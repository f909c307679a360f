#pragma once

// One sysfs attribute kept open for writing (an LED's brightness, an IIO trigger's
// trigger_now): every write is one whole value. On sysfs each write() is taken as a new value
// whatever the file position; under a root the attribute is a regular file, and the host
// form writes each value at the start and cuts the file there, so the file holds exactly the
// last value ("255" then "7" reads "7", never "755"). A FIFO under a root (a peer that reads
// the values) is written like sysfs; with no reader the open fails instead of waiting.
// Callers never know which one they have.

#include <memory>
#include <string_view>

class AttributeFile {
public:
    virtual ~AttributeFile() = default;
    // True when the whole text was written; false with errno set otherwise.
    virtual bool write(std::string_view text) = 0;

    // Opens the attribute at a fixed path ("/sys/class/leds/display/brightness", joined to
    // HU_ROOT here) for writing. Null with errno set when it cannot be opened.
    static std::unique_ptr<AttributeFile> open(std::string_view fixedPath);
    // Opens, writes once and closes; false with errno set when any of it failed.
    static bool writeOnce(std::string_view fixedPath, std::string_view text);
};
