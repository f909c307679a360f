/*
 * Builds firmware files and runs the firmware-loader binary against a scripted module peer. The
 * constructor clears the GPIO folders and starts the peer, with the settings manager only on
 * request. An update then writes the file, tells the peer which build to expect and goes through
 * runLoader, which joins startLoader and finishLoader around the radio keeper's part. What the
 * program logged and printed ends up in programLog and programOutput, which each finished run
 * overwrites.
 */
#include "LoaderWorld.h"

#include "Crc.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <filesystem>

namespace fltest {

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes after the whole match, so overlaps are not counted: "aa" occurs once in
    // "aaa". The part must not be empty, or the position would never advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::string firmwareFile(const std::string& image, const std::string& version)
{
    // The checksum and size cover the image alone, not the JSON header or the newline that ends
    // it.
    const uint16_t crc = crc16Xmodem(0, reinterpret_cast<const uint8_t*>(image.data()), image.size());
    return "{\"public\": {\"AppName\": \"TELX-4\", \"Version\": \"" + version + "\"}, \"private\": {\"fileSize\": "
        + std::to_string(image.size()) + ", \"fileCRC\": " + std::to_string(crc) + "}}\n" + image;
}

std::string imageOf(int n)
{
    std::string image(size_t(n), '\0');
    // Adding i / 128 shifts the pattern per 128-byte block. Byte 256 is (1792 + 2) & 0xFF = 2,
    // while i * 7 alone would give 0 and make block 2 equal block 0.
    for (int i = 0; i < n; ++i)
        image[size_t(i)] = char((i * 7 + i / 128) & 0xFF);
    return image;
}

std::string hexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text.empty() ? "empty" : text;
}

LoaderWorld::LoaderWorld(bool withSettings)
{
    // The process root outlives the test: every test starts with lines of its own.
    for (const char* folder : { "/dev/gpiochip0", "/dev/gpiochip7" }) {
        std::filesystem::remove_all(root().path(folder));
        std::filesystem::create_directories(root().path(folder));
    }
    module = std::make_unique<testsupport::PeerProcess>("radiomodule.py",
                                                        std::vector<std::string> { "serve", root().path("/dev/ttymxc2") });
    if (withSettings)
        settings = std::make_unique<testsupport::SettingsManager>();
}

void LoaderWorld::placeFirmware(const std::string& content) { testsupport::writeFile(root().path(firmwarePath), content); }

int LoaderWorld::update(const std::string& image, const std::vector<std::string>& extra, const std::string& fileVersion)
{
    placeFirmware(firmwareFile(image, fileVersion));
    const size_t dot = fileVersion.find('.');
    // Version "1.23" is sent as "build 1 23".
    peer("build " + fileVersion.substr(0, dot) + " " + fileVersion.substr(dot + 1));
    std::vector<std::string> args { "-d", "/dev/ttymxc2", firmwarePath };
    args.insert(args.end(), extra.begin(), extra.end());
    return runLoader(args);
}

int LoaderWorld::runLoader(const std::vector<std::string>& args, Keeper keeper)
{
    if (keeper == Keeper::AtOnce)
        dynamic.RadioKeeperIsSuspended = 1;
    auto program = startLoader(args);
    if (keeper == Keeper::OnRequest) {
        // Also stops waiting when the program exits without asking for the suspension.
        eventually([&] { return dynamic.SuspendRadioKeeper || !program->running(); });
        setAndPost(dynamic.RadioKeeperIsSuspended, Notify { gen::VarRadioKeeperIsSuspendedChanged, 0, 0 }, uint8_t(1));
    }
    return finishLoader(*program);
}

std::unique_ptr<testsupport::ChildProgram> LoaderWorld::startLoader(const std::vector<std::string>& args,
                                                                    const std::string& name)
{
    const std::string output = root().folder() + "/" + name + ".out";
    // The binary is passed as $0 and its arguments as "$@", so they reach it unsplit; exec puts it
    // in the shell's own process, so status and signals are the loader's.
    std::vector<std::string> shellArgs { "-c", "exec \"$0\" \"$@\" >\"" + output + "\" 2>&1", FIRMWARE_LOADER_BINARY };
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return start("/bin/sh", name, shellArgs);
}

int LoaderWorld::finishLoader(testsupport::ChildProgram& program, const std::string& name)
{
    eventually([&] { return !program.running(); });
    const int status = program.wait();
    programLog = program.log();
    const std::string output = root().folder() + "/" + name + ".out";
    programOutput = testsupport::readFile(output);
    std::filesystem::remove(output);
    return status;
}

std::string LoaderWorld::line(int chip, int offset, bool log) const
{
    return testsupport::readFile(root().path("/dev/gpiochip" + std::to_string(chip)) + "/" + std::to_string(offset)
                                 + (log ? ".log" : ""));
}

} // namespace fltest
