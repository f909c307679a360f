// The texts of all.cgi: kept per memory and shared by the answers of one moment; a block
// written while an answer still sends its text leaves as the answer takes it, with the same
// bytes a text built at once would have. The blocks are not mapped here: values read "n/a".

#include "VariablesJson.h"
#include "introspection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string written(unsigned memory, size_t room)
{
    variablesjson::MemoryWriter writer(memory);
    std::string text;
    while (writer.append(text, room)) {
    }
    return text;
}

TEST(MemoryTexts, WrittenAsItLeavesEachMemoryIsTheTextBuiltAtOnce)
{
    for (unsigned memory = 0; memory < Introspection::getMemoryCount(); ++memory) {
        std::string whole;
        variablesjson::appendMemory(whole, memory);
        for (size_t room : { size_t(1), size_t(7), size_t(4096), size_t(1) << 22 })
            EXPECT_EQ(written(memory, room), whole) << Introspection::getMemoryName(memory) << ", room " << room;
    }
}

TEST(MemoryTexts, AnswersOfOneMomentShareAndAHeldTextIsNotBuiltAgainBesideItsAnswers)
{
    variablesjson::MemoryTexts texts;
    const variablesjson::MemoryTexts::Text* first = texts.text(0);
    ASSERT_NE(first, nullptr);
    variablesjson::MemoryTexts::Text held = *first; // an answer still sending it
    texts.changedAll();
    EXPECT_EQ(texts.text(0), first) << "the answers of one turn share its first look";
    texts.nextTurn();
    EXPECT_EQ(texts.text(0), nullptr) << "stale and held: the answer writes the block itself";
    texts.nextTurn();
    texts.changed(0xffffffffu); // an id of no variable: every text stale
    EXPECT_EQ(texts.text(0), nullptr);
    held.reset();
    const variablesjson::MemoryTexts::Text* rebuilt = texts.text(0);
    ASSERT_NE(rebuilt, nullptr);
    std::string whole;
    variablesjson::appendMemory(whole, 0);
    EXPECT_EQ(**rebuilt, whole);
    const std::string* built = rebuilt->get();
    texts.changed(0xffffffffu);
    EXPECT_EQ(texts.text(0)->get(), built) << "a change of this turn shows from the next one";
    texts.nextTurn();
    EXPECT_NE(texts.text(0), nullptr);
}

} // namespace
