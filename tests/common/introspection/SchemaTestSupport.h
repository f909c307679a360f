#pragma once

// What the schema tests share: zeroed stand-ins for the 23 blocks, a variable found by
// block and name, and a broker stand-in that catches the records this process posts.

#include "StartupContext.h"
#include "introspection.h"

#include "ConnectionTurn.h"
#include "Event.h"

#include "gen/Blocks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace schematest {

// The temporary root of this test program; fixed before any library reads the environment.
const std::string& testRoot();
// What this process has logged so far.
std::string logText();

// The text of the runtime error that the action raised, or "no exception".
std::string errorOf(const std::function<void()>& action);

struct Variable {
    unsigned memory;
    unsigned variable;
    const VariableDescriptor& descriptor() const { return memoryTable[memory].variables[variable]; }
    unsigned char* address() const;
};
Variable find(const char* block, const char* name);

// Every block as a zeroed buffer of its exact size (so that a stray access is caught by the
// address sanitizer), mapped into the block records while the object lives.
class Blocks {
public:
    Blocks();
    ~Blocks();
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;

private:
    std::vector<std::vector<unsigned char>> m_data;
};

// Listens where the broker would and takes the process's connection; postedBy() returns the
// records that an action sent, read up to a marker record posted after it.
class BrokerStandIn {
public:
    BrokerStandIn();
    ~BrokerStandIn();
    BrokerStandIn(const BrokerStandIn&) = delete;
    BrokerStandIn& operator=(const BrokerStandIn&) = delete;

    std::vector<Notify> postedBy(const std::function<void()>& action);
    // Drops the process's connection for the length of the action.
    void withoutConnection(const std::function<void()>& action);

private:
    void connect();
    void disconnect();
    std::vector<Notify> recordsUpToMarker();

    int m_listenFd { -1 };
    int m_clientFd { -1 };
    std::unique_ptr<ConnectionTurn> m_turn { makeConnectionTurn() };
};

BrokerStandIn& broker();

} // namespace schematest
