#pragma once

// The world tag-reader runs in: the test world (the 23 blocks, the real broker, a recorder
// of posted events, this process as another program) with the real settings manager under
// the supervisor stand-in, the branch switch as a host GPIO chip, the 1-Wire bus peer with
// per-run signing keys at the key paths, and the real tag-reader as a child.

#include "ChildProgram.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "W1BusPeer.h"
#include "World.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tagtest {

using testsupport::eventually;

// Chip names and ids as the bus master lists them.
inline constexpr const char* ringChip = "2d-000000000a01";
inline constexpr const char* ringId = "0x2d0000000000a001";
inline constexpr const char* modemChip = "2d-000000000b01";
inline constexpr const char* modemId = "0x2d0000000000b001";
inline constexpr const char* internalChip = "2d-000000000c01";

class TagReaderWorld : public testsupport::WorldTest {
protected:
    TagReaderWorld();
    ~TagReaderWorld() override;

    // Starts tag-reader and returns once it is connected to the broker and has searched once.
    void startProgram();
    // Ends it with SIGTERM; its exit status.
    int stopProgram();

    template <typename T, typename V>
    void set(T& field, uint32_t event, V value)
    {
        setAndPost(field, Notify { event, 0, 0 }, T(value));
    }
    template <size_t N>
    void setText(char (&field)[N], uint32_t event, const std::string& text)
    {
        setAndPost(field, Notify { event, 0, 0 }, text.c_str());
    }

    // A signed ring on the knob branch, from a ringimage.py recipe (JSON without blanks).
    void attachRing(const std::string& recipe, const std::string& flags = "");
    // The modem and the internal chip on the modem branch.
    void attachModem(const std::string& lines, const std::string& flags = "");
    void attachInternal(const std::string& text);
    // The chip's memory as the peer holds it.
    std::string eeprom(const std::string& chip);
    // Waits (bounded) for a line of the program's log.
    bool logs(const std::string& text);
    int countInLog(const std::string& text) const;

    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemStatic& statics { mem<gen::MemStatic>() };
    gen::MemCamera& camera { mem<gen::MemCamera>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemScalePlanner& planner { mem<gen::MemScalePlanner>() };
    gen::MemDeviceState& deviceState { mem<gen::MemDeviceState>() };

    std::unique_ptr<testsupport::SettingsManager> settings;
    std::unique_ptr<W1BusPeer> bus;
    std::unique_ptr<testsupport::ChildProgram> program;
};

std::string hexOf(const std::string& bytes);

} // namespace tagtest
