#pragma once

// Shared variables as the JSON of all.cgi and update.cgi.

#include "JsonText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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

// The JSON of each memory as appendMemory writes it, kept in pieces, one a variable, and
// whole. A variable's piece is made again when a change event names it or its bytes in the
// block differ from those it was made from (some variables are written without an event);
// the others stay. A text or piece is never changed once built: a stale one is replaced, and
// answers still sending the old one keep it until they are done.
class MemoryTexts {
public:
    using Text = std::shared_ptr<const std::string>;

    // A memory's text as it stood at one moment, in its pieces, handed out as the answer
    // leaves: what it holds are the pieces of then, shared with the texts of that moment.
    class Snapshot {
    public:
        // Copies the next bytes, at most size of them; 0 once the text has ended.
        size_t read(char* into, size_t size);

    private:
        friend class MemoryTexts;
        std::vector<Text> m_pieces;
        size_t m_piece { 0 };
        size_t m_offset { 0 };
    };

    // The event of a variable makes its piece stale; any other id, every piece.
    void changed(uint32_t id);
    void changedAll();
    // The loop's turn has ended: the next look compares with the blocks again.
    void nextTurn();
    // The memory's text as the block holds it now, or null where answers still send its
    // last text and the block has changed since: then the answer takes the snapshot.
    const Text* text(unsigned memory);
    // The memory's pieces as text() found them in this turn.
    Snapshot snapshot(unsigned memory);

private:
    struct Memory {
        Text text;
        bool textValid { false };
        bool lookedAt { false }; // in this turn: the text stands for the block until it ends
        // The block's bytes as they were when its pieces were made.
        std::vector<unsigned char> bytes;
        // The memory's name and opening brace, then one piece a variable with the comma or
        // closing brace after it.
        std::vector<Text> pieces;
        std::vector<char> pieceValid; // of each variable's piece at [variable + 1]
        // Each variable's bytes in the block (offset, size); empty where they are not known:
        // then a change of the block's bytes makes every piece stale.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };

    Memory& look(unsigned memory);

    std::vector<Memory> m_memories;
};

} // namespace variablesjson
