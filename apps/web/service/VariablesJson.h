#pragma once

// Shared variables as the JSON of all.cgi and update.cgi.

#include "JsonText.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>


namespace variablesjson {

// JSON of one element, of one variable (a list for arrays) and of one memory ("Name" : {...}),
// appended to the text.
void appendValue(std::string& out, unsigned memory, unsigned variable, unsigned element);
void appendVariable(std::string& out, unsigned memory, unsigned variable);
void appendMemory(std::string& out, unsigned memory);

// JSON of one element, of one variable (a list for arrays) and of every memory.
void writeValue(unsigned memory, unsigned variable, std::ostream& out, unsigned element);
void writeVariable(unsigned memory, unsigned variable, std::ostream& out);
void writeAll(std::ostream& out);

// The JSON of each memory as appendMemory writes it, kept until a change event names one of
// its variables or the block's bytes differ from those it was made from (some variables are
// written without an event). A text is never changed once built: a stale one is replaced,
// and answers still sending the old one keep it until they are done.
class MemoryTexts {
public:
    using Text = std::shared_ptr<const std::string>;

    // The event of a variable makes its memory's text stale; any other id, every text.
    void changed(uint32_t id);
    void changedAll();
    // The loop's turn has ended: the next look compares with the blocks again.
    void nextTurn();
    // The memory's text as the block holds it now, or null where answers still send its
    // last text and the block has changed since: then the answer writes it as it leaves.
    const Text* text(unsigned memory);

private:
    std::vector<Text> m_texts;
    std::vector<char> m_valid;
    // Looked at in this turn: the text stands for the block until the turn ends.
    std::vector<char> m_lookedAt;
    // The block's bytes as they were when its text was made.
    std::vector<std::vector<unsigned char>> m_bytes;
};

// The bytes appendMemory gives, a few at a time: a value at a time from the block as it is
// when the bytes are asked for.
class MemoryWriter {
public:
    explicit MemoryWriter(unsigned memory);
    // Appends the next values until at least `room` bytes are added or the memory's text has
    // ended; false once nothing follows.
    bool append(std::string& out, size_t room);

private:
    unsigned m_memory;
    unsigned m_variables;
    unsigned m_variable { 0 };
    int m_element { -1 }; // -1: the variable's name comes next
    int m_count { -1 };   // the variable's elements; -1: not an array
    bool m_begun { false };
    bool m_ended { false };
};

} // namespace variablesjson
