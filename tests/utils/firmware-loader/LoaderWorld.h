#pragma once

// The world firmware-loader runs in: the test world (the 23 blocks, the real broker, a
// recorder of every posted event), the real settings manager when asked for, the GPIO chips
// 0 and 7 as folders of line files, and the radio module peer (tests/peers/radiomodule.py)
// on the pty "/dev/ttymxc2". The radio keeper, a program outside the system, is played by
// the test.

#include "ChildProgram.h"
#include "PeerProcess.h"
#include "SettingsManager.h"
#include "World.h"

#include "gen/Blocks.h"

#include <memory>
#include <string>
#include <vector>

namespace fltest {

using testsupport::eventually;

// A firmware file's text: header, separator, image.
std::string firmwareFile(const std::string& image, const std::string& version = "1.22");
// n image bytes that differ from block to block.
std::string imageOf(int n);
// The image as the module peer shows it: hex, "empty" for none.
std::string hexOf(const std::string& bytes);

class LoaderWorld : public testsupport::WorldTest {
protected:
    enum class Keeper { AtOnce, OnRequest, Never };
    static constexpr const char* firmwarePath = "/usr/lib/firmware/telx4-app.1.22.module";

    explicit LoaderWorld(bool withSettings = true);

    // Writes the file at the system's firmware path.
    void placeFirmware(const std::string& content);
    // An update of a module in its main program to a file of `image` with `fileVersion`,
    // which the module runs once the image lands whole; the exit status.
    int update(const std::string& image, const std::vector<std::string>& extra = {}, const std::string& fileVersion = "1.23");
    // Runs firmware-loader with args to its end, the radio keeper answering as told; the exit
    // status. The program's log stays in programLog.
    int runLoader(const std::vector<std::string>& args, Keeper keeper = Keeper::AtOnce);
    // The two halves of it, for a run the test ends or runs beside another: the program
    // started (its output kept under `name`), and its end awaited with its status.
    std::unique_ptr<testsupport::ChildProgram> startLoader(const std::vector<std::string>& args,
                                                           const std::string& name = "firmware-loader");
    int finishLoader(testsupport::ChildProgram& program, const std::string& name = "firmware-loader");
    // A line file's content, "" when missing; its ".log" with log.
    std::string line(int chip, int offset, bool log = false) const;

    std::string peer(const std::string& command) { return module->command(command); }

    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemDeviceState& device { mem<gen::MemDeviceState>() };
    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<testsupport::PeerProcess> module;
    std::string programLog;
    std::string programOutput;
};

int countOf(const std::string& text, const std::string& part);

} // namespace fltest
