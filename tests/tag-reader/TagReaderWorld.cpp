#include "TagReaderWorld.h"

#include "TestRoot.h"

#include "gen/EventIds.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace tagtest {

std::string hexOf(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", unsigned(byte));
        text += digits;
    }
    return text;
}

TagReaderWorld::TagReaderWorld()
{
    for (const char* folder : { "/home/root", "/dev/gpiochip7", "/var/volatile", "/etc/keys" })
        std::filesystem::create_directories(root().path(folder));
    settings = std::make_unique<testsupport::SettingsManager>();
    bus = std::make_unique<W1BusPeer>(root().folder(), true);
    // Every line of the program, the loop's own included.
    mem<gen::MemApp>().AppTagReaderLogLevel = gen::LogLevel(0);
}

TagReaderWorld::~TagReaderWorld()
{
    program.reset();
    bus.reset();
}

void TagReaderWorld::startProgram()
{
    program = start(TAG_READER_BINARY, "tag-reader");
    program->waitForLog("Connected after", "tag-reader");
    bus->awaitSearches(1);
    published();
}

int TagReaderWorld::stopProgram()
{
    program->signal(SIGTERM);
    const int status = program->wait();
    program.reset();
    return status;
}

void TagReaderWorld::attachRing(const std::string& recipe, const std::string& flags)
{
    bus->command(std::string("ring knob ") + ringChip + " " + ringId + " " + recipe + (flags.empty() ? "" : " " + flags));
}

void TagReaderWorld::attachModem(const std::string& lines, const std::string& flags)
{
    bus->command(std::string("modem ") + modemChip + " " + modemId + " " + lines + (flags.empty() ? "" : " " + flags));
}

void TagReaderWorld::attachInternal(const std::string& text)
{
    bus->command(std::string("attach modem ") + internalChip + " 0x2d0000000000c001 " + hexOf(text));
}

std::string TagReaderWorld::eeprom(const std::string& chip) { return bus->command("eeprom " + chip); }

bool TagReaderWorld::logs(const std::string& text)
{
    return eventually([&] { return program->log().find(text) != std::string::npos; });
}

int TagReaderWorld::countInLog(const std::string& text) const
{
    const std::string log = program->log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

} // namespace tagtest
