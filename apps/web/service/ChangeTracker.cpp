#include "ChangeTracker.h"

#include "Log.h"
#include "Request.h"
#include "VariablesJson.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <exception>
#include <map>
#include <memory>
#include <sstream>

void ChangeTracker::mark(const Notify& record)
{
    if (record.id >= Notify::idCount)
        return;
    const gen::MemStatic* statics = m_blocks.find<gen::MemStatic>();
    if (statics && statics->VariableLogging != 0) {
        int memory = 0;
        int variable = 0;
        if (Introspection::findVariableById(int(record.id), memory, variable)) {
            std::stringstream line;
            line << Introspection::getMemoryName(unsigned(memory)) << "."
                 << Introspection::getVariableName(unsigned(memory), unsigned(variable)) << ": ";
            variablesjson::writeVariable(unsigned(memory), unsigned(variable), line);
            LOG(LogLight, "%s", line.str().c_str());
        }
    }
    m_changed.set(record.id);
}

std::string ChangeTracker::takeUpdateText(std::bitset<Notify::idCount>& changed)
{
    std::stringstream errors;
    errors << "\"errors\": [";
    bool firstError = true;
    // One member per memory, however the ids of the memories interleave.
    std::map<unsigned, std::string> groups;
    for (uint32_t id = 0; id < Notify::idCount; ++id) {
        if (!changed.test(id))
            continue;
        changed.reset(id);
        try {
            int memory = 0;
            int variable = 0;
            if (!Introspection::findVariableById(int(id), memory, variable))
                continue; // a control event or a record field: no variable to show
            std::stringstream entry;
            entry << "\r\n    \"" << Introspection::getVariableName(unsigned(memory), unsigned(variable)) << "\" : ";
            variablesjson::writeVariable(unsigned(memory), unsigned(variable), entry);
            std::string& group = groups[unsigned(memory)];
            if (!group.empty())
                group += ", ";
            group += entry.str();
        } catch (const std::exception& e) {
            if (!firstError)
                errors << ",";
            errors << "\"Backend error for variable with index " << id << ": " << jsonEscape(e.what()) << "\""
                   << std::endl;
            firstError = false;
        }
    }
    errors << "],\r\n" << "\"variables\": {";
    bool firstGroup = true;
    for (const auto& [memory, text] : groups) {
        if (!firstGroup)
            errors << "\r\n  }, ";
        firstGroup = false;
        errors << "\r\n  \"" << Introspection::getMemoryName(memory) << "\" : {" << text;
    }
    if (!firstGroup)
        errors << "\r\n  }";
    errors << "\r\n}\r\n}\r\n";
    return errors.str();
}

void ChangeTracker::sendUpdates(const std::vector<Request*>& waiting)
{
    if (m_changed.none())
        return;
    // One text for every waiting request, sent from itself: up to the whole memory each.
    const auto text = std::make_shared<const std::string>(takeUpdateText(m_changed));
    for (Request* request : waiting) {
        try {
            request->sendJsonHeader() << "{\r\n";
            request->sendJsonHeader() << "\"id\": " << unsigned(request->requestId()) << ",\r\n";
            request->sendShared(text);
            request->end();
            request->context.reset();
        } catch (const std::exception&) {
            LOG(Error, "Could not send updates to request %i", int(request->id()));
        }
    }
}

