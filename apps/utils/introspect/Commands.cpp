#include "Commands.h"

#include "Event.h"
#include "Printing.h"
#include "ServerConnection.h"
#include "StartupContext.h"
#include "VariablePath.h"
#include "flatjsonparser.h"
#include "introspection.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>

namespace Introspect {

namespace {

const char* programName = "introspect";

// Reports a value that was not stored; true when there is nothing to report.
bool stored(const std::string& error)
{
    if (error.empty())
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// Only records form arrays; any other variable has the one element 0.
bool elementExists(const VariablePath& path)
{
    if (Introspection::getVariableType(path.memory, path.variable) != CompositeType)
        return path.element == 0;
    const char* count = Introspection::getVariableArraySize(path.memory, path.variable);
    return path.element < (count ? std::strtoul(count, nullptr, 10) : 1);
}

bool setComposite(const VariablePath& path, const std::string& value)
{
    FlatJsonParser parser;
    if (!parser.parse(value)) {
        std::fprintf(stderr, "Can't parse %s at position %d\n", value.c_str(), parser.errorPosition);
        return false;
    }
    return stored(Introspection::setValueFromText(path.memory, path.variable, parser, path.element));
}

// A plain value goes to the setter only within the variable's limits, as through set.cgi.
bool storeChecked(const VariablePath& path, const std::string& value)
{
    const std::string refused = Introspection::rangeError(path.memory, path.variable, value);
    if (!refused.empty())
        return stored(refused);
    return stored(Introspection::setValueRaw(path.memory, path.variable, value.c_str()));
}

void sleepMilliseconds(long milliseconds)
{
    timespec left { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    // A signal (the quit request among them) cuts the sleep short; the rest is slept all the same.
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// The step's value as the variable's setter takes it: floats as "%f", everything else rounded
// half up and cut toward zero, as "%i".
void formatStep(char (&text)[64], float v, bool isFloat)
{
    if (isFloat) {
        std::snprintf(text, sizeof text, "%f", double(v));
        return;
    }
    const double whole = std::trunc(double(v) + 0.5);
    if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
        std::snprintf(text, sizeof text, "%i", int(whole));
    else
        std::snprintf(text, sizeof text, "%.0f", whole); // beyond int: the setter refuses it
}

// "(START STOP STEP DELAY)": sets START, then every STEP up to STOP, DELAY ms apart.
bool ramp(const VariablePath& path, const std::string& value)
{
    std::string fields[4];
    size_t from = 1;
    for (int i = 0; i < 4; ++i) {
        const size_t end = value.find(i < 3 ? ' ' : ')', from);
        if (end == std::string::npos)
            printUsage();
        fields[i] = value.substr(from, end - from);
        from = end + 1;
    }
    float numbers[3];
    for (int i = 0; i < 3; ++i) {
        try {
            numbers[i] = std::stof(fields[i]);
        } catch (const std::logic_error&) {
            return stored("Can't convert " + fields[i] + " to float");
        }
    }
    const auto [start, stop, step] = numbers;
    const long delay = std::strtol(fields[3].c_str(), nullptr, 10);
    if (start > stop)
        return true;
    const bool isFloat = Introspection::getVariableType(path.memory, path.variable) == FloatType;
    float v = start;
    do {
        if (EventPoll::isQuitRequested())
            break;
        char text[64];
        formatStep(text, v, isFloat);
        // The values only move on from a refused one: the ramp ends there.
        if (!storeChecked(path, text))
            return false;
        if (delay >= 1)
            sleepMilliseconds(delay);
        v += step;
    } while (!(v > stop));
    return true;
}

int findEvent(const std::string& name)
{
    for (uint32_t id = 0; id < gen::eventCount; ++id) {
        const char* event = gen::eventNameTable[id];
        if (event && std::strncmp(event, name.c_str(), name.size()) == 0)
            return int(id);
    }
    std::printf("Event not found, possible values are:\n");
    for (uint32_t id = 0; id < gen::eventCount; ++id)
        std::printf("%s\n", eventName(Notify { id, 0, 0 }));
    throw ProgramEnd { usageStatus };
}

class HandleEvent final : public ServerConnection::EventHandler {
public:
    // Waiting for one event, the watch shows that one: records read with it go unshown.
    explicit HandleEvent(bool once)
        : m_once(once)
    {
    }

    void handleEvent(const Notify& record) override
    {
        if (m_shown && m_once)
            return;
        m_shown = true;
        if (!printVariableOfEvent(record)) {
            std::printf("%s", eventName(record));
            if (record.a == 1)
                std::printf("[%u]", uint32_t(record.b));
            std::printf("\n");
        }
        // Someone is watching, perhaps through a pipe: show each change as it comes.
        std::fflush(stdout);
    }

private:
    bool m_once;
    bool m_shown { false };
};

// Changes one entry flag of the focus table in place, so that every reader of the table
// gets an event and something to redraw.
void testLensTableFocusMeter(gen::MemLens& lens)
{
    int32_t& flags = lens.LensTableFocusMeter.LensTableValueList[5].TableEntryFlags;
    flags = int32_t((uint32_t(flags) + 1) % 8);
    post(gen::VarLensTableFocusMeterChanged, 0, 0);
}

} // namespace

void rememberProgramName(const char* name)
{
    programName = name;
}

void printHelp(std::FILE* to)
{
    std::fprintf(to, "Usage: %s [OPTION]...\n", programName);
    std::fputs("Access shared memory and events.\n\n"
               "  -h               print help\n"
               "  -j               print in json format\n"
               "  -m               print memories\n"
               "  -tTEST           run test with name TEST, or code your own\n"
               "  -vNAME           print variables of memory NAME\n"
               "  -sMEM.VAR=VALUE|(START STOP STEP DELAY)\n"
               "    set variable VAR in memory MEM to VALUE or\n"
               "    change it from START to STOP in STEP increments and DELAY ms\n"
               "  -gNAME           get value of parameter NAME\n"
               "  -eEVENT          send event EVENT\n"
               "  -w[EVENT]        watch for changes, if EVENT is provided, wait for event and quit\n",
               to);
}

void printUsage()
{
    printHelp(stderr);
    throw ProgramEnd { usageStatus };
}

void getVariable(const std::string& path)
{
    try {
        const VariablePath p = parseVariablePath(path);
        std::printf("%s\n", Introspection::getValueAsText(p.memory, p.variable, p.element).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

bool setVariable(const std::string& argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string::npos)
        printUsage();
    const std::string value = argument.substr(equals + 1);
    try {
        const VariablePath path = parseVariablePath(argument.substr(0, equals));
        if (!elementExists(path))
            return stored("Index exceeds limit");
        if (Introspection::getVariableType(path.memory, path.variable) == CompositeType)
            return setComposite(path, value);
        if (value.starts_with('('))
            return ramp(path, value);
        return storeChecked(path, value);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return true;
    }
}

void printMemoryVariables(const std::string& name)
{
    unsigned memory;
    try {
        memory = findMemory(name);
    } catch (const std::runtime_error&) {
        std::printf("No such memory %s, possible values are:\n", name.c_str());
        printMemoryNames();
        throw ProgramEnd { usageStatus };
    }
    printVariables(memory);
    throw ProgramEnd { 0 };
}

void printMemories()
{
    printMemoryNames();
    throw ProgramEnd { 0 };
}

void postEvent(const std::string& name)
{
    post(findEvent(name), 0, 0);
}

void watchEvents(const char* name)
{
    ServerConnection* connection = getServerConnection();
    EventPoll* poll = getEventPoll();
    const int id = name ? findEvent(name) : 0;
    HandleEvent handler(name != nullptr);
    // The subscriptions stay; records that still come are not for a handler that is gone.
    struct HandlerScope {
        ServerConnection& connection;
        ~HandlerScope() { connection.handler = nullptr; }
    } scope { *connection };
    connection->handler = &handler;
    if (name) {
        connection->subscribe(Notify { uint32_t(id), 0, 0 });
        while (poll->wait(-1, false) == EventPoll::Interrupted) {
        }
    } else {
        connection->subscribeAll();
        while (poll->wait(-1, false) != EventPoll::Quit) {
        }
    }
}

void runTest(const std::string& name, const gen::BlockSet& blocks)
{
    if (name == "ltfm") {
        testLensTableFocusMeter(blocks.get<gen::MemLens>());
        return;
    }
    std::fprintf(stderr, "No such test: %s\n", name.c_str());
    std::fprintf(stderr, "Write your own, or use one of those:\n");
    std::fprintf(stderr, "  %s: %s\n", "ltfm",
                 "Touch LensTableFocusMeter, by changing LensTableValueList[5].TableEntryFlags and posting "
                 "LensTableFocusMeterChanged");
}

} // namespace Introspect
