// The ring writer against a stand-in chip that gives back other bytes than were written: the
// read-back retries, the progress and the outcome in the shared variables.

#include "RingWriter.h"

#include "World.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A chip whose first `badReads` read-backs come back with the first byte flipped.
class FlakyChip final : public EepromFiles {
public:
    explicit FlakyChip(int badReads)
        : badReads(badReads)
    {
    }
    bool exists(const std::string&) override { return true; }
    bool write(const std::string&, const std::string& bytes, int offset, bool& opened) override
    {
        opened = true;
        ++writes;
        memory.resize(std::max(memory.size(), size_t(offset) + bytes.size()));
        memory.replace(size_t(offset), bytes.size(), bytes);
        return true;
    }
    std::string read(const std::string&, int offset) override
    {
        std::string bytes = memory.substr(size_t(offset));
        if (badReads > 0 && !bytes.empty()) {
            --badReads;
            bytes[0] = char(~bytes[0]);
        }
        return bytes;
    }

    int badReads;
    int writes { 0 };
    std::string memory = std::string(80, '\x55');
};

class RingWriterTest : public testsupport::WorldTest {
protected:
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemScalePlanner& planner { mem<gen::MemScalePlanner>() };
    const std::string extension = std::string("\x01\x13\x04", 3) + std::string(16, '\x07');
};

TEST_F(RingWriterTest, ReadBackIsRetriedThreeTimesThenFails)
{
    FlakyChip chip(100);
    RingWriter writer(blocks(), chip);
    EXPECT_FALSE(writer.storeCustomRing("eeprom", 74, extension));
    EXPECT_EQ(chip.writes, 1 + RingWriter::readBackRetries);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 0);
    EXPECT_EQ(planner.RingProgrammingDone, 0);
    EXPECT_EQ(gui.LastCommandProgress, 100.0f);
    const std::string log = newLog();
    EXPECT_NE(log.find("Retry 3 times"), std::string::npos) << log;
    EXPECT_NE(log.find("Retry 1 times"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not store custom ring file to onewire memory: eeprom"), std::string::npos) << log;
}

TEST_F(RingWriterTest, ReadBackThatComesRightOnARetrySucceeds)
{
    FlakyChip chip(2);
    RingWriter writer(blocks(), chip);
    EXPECT_TRUE(writer.storeCustomRing("eeprom", 74, extension));
    EXPECT_EQ(chip.writes, 3);
    EXPECT_EQ(chip.memory.substr(0, 74), std::string(74, '\x55'));
    EXPECT_EQ(chip.memory.substr(74), extension);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
    EXPECT_EQ(planner.RingProgrammingDone, 1);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::InProgress);
}

TEST_F(RingWriterTest, MissingChipFailsWithoutWriting)
{
    SysfsEepromFiles files;
    RingWriter writer(blocks(), files);
    EXPECT_FALSE(writer.storeCustomRing(root().path("/sys/bus/w1/devices/none/eeprom"), 74, extension));
    EXPECT_NE(newLog().find("Custom Ring path is invalid"), std::string::npos);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 0);
}

} // namespace
