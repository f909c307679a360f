#pragma once

// Change tracking for update.cgi: every broker event marks its id; the tick answers the
// waiting update requests with the marked variables.

#include "Event.h"

#include <bitset>
#include <string>
#include <vector>

class Request;

namespace gen {
class BlockSet;
}

class ChangeTracker {
public:
    // The blocks are the program's; MemStatic's VariableLogging switches the value log.
    explicit ChangeTracker(const gen::BlockSet& blocks) : m_blocks(blocks) {}

    // Marks the record's id; with variable logging on, the variable's new value is logged.
    void mark(const Notify& record);

    // The body of an update answer for the marked ids, clearing them: the "errors" list and
    // the "variables" object, one member per memory.
    static std::string takeUpdateText(std::bitset<Notify::idCount>& changed);

    // Answers every waiting request with what changed since the last answer, once anything has.
    void sendUpdates(const std::vector<Request*>& waiting);

private:
    const gen::BlockSet& m_blocks;
    std::bitset<Notify::idCount> m_changed;
};
