// The texts of all.cgi: kept per memory in one piece a variable and shared by the answers of
// one moment; a block written while an answer still sends its text leaves as the answer
// takes it, with the same bytes a text built at once would have. MemPersistent lies in a
// buffer of the test, zeroed; the other blocks are not mapped: their values read "n/a".

#include "StartupContext.h"
#include "VariablesJson.h"
#include "introspection.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Variables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned persistent = 0; // MemPersistent's memory index

std::string whole(unsigned memory)
{
    std::string text;
    variablesjson::appendMemory(text, memory);
    return text;
}

std::string read(variablesjson::MemoryTexts::Snapshot snapshot, size_t room)
{
    std::string text;
    std::vector<char> buffer(room);
    while (const size_t count = snapshot.read(buffer.data(), room))
        text.append(buffer.data(), count);
    return text;
}

const gen::VariableInfo& variableNamed(const char* name)
{
    for (const gen::VariableInfo& info : gen::variableTable) {
        if (info.memory == persistent && std::strcmp(info.name, name) == 0)
            return info;
    }
    throw std::runtime_error(name);
}

class MemoryTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_STREQ(gen::blocksInMemoryOrder[persistent].name, "MemPersistent");
        gen::BlockSet set;
        set.set(persistent, m_block.data());
        setStartupBlocks(set);
    }
    void TearDown() override { setStartupBlocks(gen::BlockSet {}); }

public:
    // Writes an int variable of MemPersistent as another program does, without an event.
    void write(const char* name, int32_t value)
    {
        const gen::VariableInfo& info = variableNamed(name);
        ASSERT_EQ(info.type, gen::VariableType::Int);
        std::memcpy(reinterpret_cast<char*>(m_block.data()) + info.offset, &value, sizeof value);
    }

    std::vector<uint64_t> m_block = std::vector<uint64_t>(gen::blocksInMemoryOrder[persistent].dataSize / 8 + 1);
    variablesjson::MemoryTexts m_texts;
};

TEST_F(MemoryTextsTest, ASnapshotReadInPiecesOfAnySizeIsTheTextBuiltAtOnce)
{
    write("ButtonBrightness", 7);
    for (unsigned memory = 0; memory < Introspection::getMemoryCount(); ++memory) {
        const std::string expected = whole(memory);
        ASSERT_NE(m_texts.text(memory), nullptr);
        EXPECT_EQ(**m_texts.text(memory), expected) << Introspection::getMemoryName(memory);
        for (size_t room : { size_t(1), size_t(7), size_t(4096), size_t(1) << 22 })
            EXPECT_EQ(read(m_texts.snapshot(memory), room), expected)
                << Introspection::getMemoryName(memory) << ", room " << room;
    }
}

TEST_F(MemoryTextsTest, AnswersOfOneMomentShareAndAHeldTextIsNotBuiltAgainBesideItsAnswers)
{
    const variablesjson::MemoryTexts::Text* first = m_texts.text(persistent);
    ASSERT_NE(first, nullptr);
    variablesjson::MemoryTexts::Text held = *first; // an answer still sending it
    const std::string before = *held;
    write("ButtonBrightness", 3);
    m_texts.changed(gen::VarButtonBrightnessChanged);
    EXPECT_EQ(m_texts.text(persistent), first) << "the answers of one turn share its first look";
    m_texts.nextTurn();
    EXPECT_EQ(m_texts.text(persistent), nullptr) << "stale and held: the answer takes the snapshot";
    EXPECT_EQ(read(m_texts.snapshot(persistent), 4096), whole(persistent));
    EXPECT_NE(whole(persistent), before);
    EXPECT_EQ(*held, before) << "the answer that holds the text sends it as it was";
    held.reset();
    const variablesjson::MemoryTexts::Text* rebuilt = m_texts.text(persistent);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(**rebuilt, whole(persistent));
    const std::string* built = rebuilt->get();
    write("ButtonBrightness", 4);
    EXPECT_EQ(m_texts.text(persistent)->get(), built) << "a change of this turn shows from the next one";
    m_texts.nextTurn();
    ASSERT_NE(m_texts.text(persistent), nullptr);
    EXPECT_EQ(**m_texts.text(persistent), whole(persistent));
}

TEST_F(MemoryTextsTest, WhatComesOutAsItWasKeepsTheTextTheAnswersHold)
{
    // Events and writes that leave every text as it was: the held text goes on being shared,
    // never written again for each answer. An id of no variable makes every piece stale.
    struct Case {
        const char* what;
        void (*change)(MemoryTextsTest&);
    };
    static const Case cases[] = {
        { "a variable's event", [](MemoryTextsTest& t) { t.m_texts.changed(gen::VarButtonBrightnessChanged); } },
        { "an id of no variable", [](MemoryTextsTest& t) { t.m_texts.changed(0xffffffffu); } },
        { "every text stale", [](MemoryTextsTest& t) { t.m_texts.changedAll(); } },
        { "a value written back as it was", [](MemoryTextsTest& t) { t.write("ButtonBrightness", 5); } },
    };
    write("ButtonBrightness", 5);
    for (const Case& c : cases) {
        m_texts.nextTurn();
        const variablesjson::MemoryTexts::Text* first = m_texts.text(persistent);
        ASSERT_NE(first, nullptr);
        const variablesjson::MemoryTexts::Text held = *first;
        c.change(*this);
        m_texts.nextTurn();
        const variablesjson::MemoryTexts::Text* again = m_texts.text(persistent);
        ASSERT_NE(again, nullptr) << c.what;
        EXPECT_EQ(again->get(), held.get()) << c.what;
        EXPECT_EQ(*held, whole(persistent)) << c.what;
    }
}

TEST_F(MemoryTextsTest, AValueWrittenWithoutAnEventShowsInTheNextTurn)
{
    // Every int variable of the block, written alone where it lies: the new text is the one
    // built afresh, and differs from the last.
    for (const gen::VariableInfo& info : gen::variableTable) {
        if (info.memory != persistent || info.type != gen::VariableType::Int)
            continue;
        m_texts.nextTurn();
        const std::string before = **m_texts.text(persistent);
        write(info.name, 9);
        m_texts.nextTurn();
        const std::string after = **m_texts.text(persistent);
        EXPECT_EQ(after, whole(persistent)) << info.name;
        EXPECT_NE(after, before) << info.name;
        write(info.name, 0);
    }
}

} // namespace
