#pragma once
// Screen captures on request: any program writes a name into GuiScreenCaptureName and the GUI
// writes what the display shows to "/tmp/gui-capture-<date>-<time>-<name>.png".

#include <ctime>
#include <string>
#include <string_view>

class FramebufferDevice;

// The name as it may stand in a file name: only A-Z, a-z, 0-9, _ and - are kept, so it can
// name no other folder.
std::string captureNamePart(std::string_view name);
// "/tmp/gui-capture-" + local time as "%Y%m%d-%H%M%S-" + captureNamePart(name) + ".png".
std::string captureFileName(std::string_view name, std::time_t now);

// Encodes the shown buffer, then creates the file under the host root, never over an existing
// file or through a link (a link planted under that name is left as it is). A name with other
// characters is logged with what was left out. Raises (logged) on every failure; a file that
// could not be written whole is removed again.
void captureScreen(FramebufferDevice& device, std::string_view name);
