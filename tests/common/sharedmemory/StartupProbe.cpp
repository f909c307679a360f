// A program that starts like the GUI program and then does what the test asks on its
// standard input, one command a line, answering on standard output:
//   log LEVEL TEXT          writes TEXT at LEVEL through the program's threshold
//   echo                    posts every routable id and reports which ones come back
//   focus VALUE             setAndPost of FocusTargetValue
//   module INDEX CHANNEL    setAndPost of one RadioModuleList element's channel
//   name TEXT               setAndPost of ProductName
//   mark                    posts CalibAllMotor {5, -1, -1}: the end of a sequence
//   close                   closeServerConnection twice, then a post

#include "GuiContext.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Taken while static objects are built, before main.
EventPoll* const pollBeforeMain = getEventPoll();

// Collects the ids that come back; a record {7, -1, n} ends round n.
struct Echo final : ServerConnection::EventHandler {
    std::set<uint32_t> ids;
    int roundsDone { 0 };
    void handleEvent(const Notify& record) override
    {
        if (record.id == marker && record.a == -1)
            roundsDone = record.b + 1;
        else
            ids.insert(record.id);
    }
    static constexpr uint32_t marker = gen::VarFocusTargetValueChanged;
};

void echo()
{
    Echo handler;
    getServerConnection()->handler = &handler;
    // The broker drops what does not fit into a reader's socket, so the ids go out in rounds
    // small enough to come back whole. Ids 1 to 4 are requests to the broker, not events.
    constexpr uint32_t roundSize = 50;
    bool complete = true;
    for (uint32_t first = 5, round = 0; first < gen::eventCount && complete; first += roundSize, ++round) {
        for (uint32_t id = first; id < first + roundSize && id < gen::eventCount; ++id)
            post(int(id), 0, 0);
        post(Echo::marker, -1, int(round));
        while (handler.roundsDone <= int(round)) {
            // A lost marker would otherwise hang the test instead of failing it.
            if (getEventPoll()->wait(20000) == EventPoll::Timeout) {
                complete = false;
                break;
            }
        }
    }
    getServerConnection()->handler = nullptr;
    std::cout << (complete ? "received" : "incomplete");
    for (uint32_t id : handler.ids)
        std::cout << ' ' << id;
    std::cout << '\n';
}

void run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    auto& dynamic = startupBlocks().get<gen::MemDynamic>();
    auto& persistent = startupBlocks().get<gen::MemPersistent>();
    if (command == "log") {
        int level = 0;
        std::string text;
        in >> level >> std::ws;
        std::getline(in, text);
        LOG(LogLevel(level), "%s", text.c_str());
    } else if (command == "echo") {
        echo();
        return;
    } else if (command == "focus") {
        float value = 0;
        in >> value;
        setAndPost(dynamic.FocusTargetValue, Notify { gen::VarFocusTargetValueChanged, 0, 0 }, value);
    } else if (command == "module") {
        int index = 0;
        gen::RadioStruct module {};
        in >> index >> module.Channel;
        module.Region = persistent.RadioModuleList[index].Region;
        setAndPost(persistent.RadioModuleList[index], Notify { gen::VarRadioModuleListChanged, 1, index }, module);
    } else if (command == "name") {
        std::string text;
        in >> std::ws;
        std::getline(in, text);
        setAndPost(persistent.ProductName, Notify { gen::VarProductNameChanged, 0, 0 }, text.c_str());
    } else if (command == "mark") {
        int number = -1;
        if (!(in >> number))
            number = -1;
        post(gen::CalibAllMotor, number, number);
    } else if (command == "close") {
        closeServerConnection();
        closeServerConnection();
        std::cout << (getServerConnection() ? "still connected" : "no connection") << '\n';
        try {
            post(gen::CalibAllMotor, 0, 0);
            std::cout << "posted\n";
        } catch (const std::runtime_error& e) {
            std::cout << e.what() << '\n';
        }
        return;
    } else {
        std::cout << "unknown command\n";
        return;
    }
    std::cout << "ok\n";
}

} // namespace

int main()
{
    if (pollBeforeMain != getEventPoll() || getServerConnection()) {
        std::cout << "context not ready before main\n";
        return 2;
    }
    LOG(DebugAll, "probe: before start-up");
    try {
        initGuiApp();
    } catch (const std::exception&) {
        // Already logged where it was raised.
        return 1;
    }
    LOG(DebugAll, "probe: after start-up");
    LOG(Error, "probe: started");
    std::cout << "started" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        run(line);
        std::cout.flush();
    }
    return 0;
}
