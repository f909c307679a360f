// Shared variables as the JSON of all.cgi and update.cgi.

#include "RequestHandler.h"

#include "introspection.h"
#include "introspection_enum.h"

#include <exception>
#include <string>

void RequestHandler::writeValueJson(unsigned memory, unsigned variable, std::ostream& out, unsigned element)
{
    try {
        const unsigned type = Introspection::getVariableType(memory, variable);
        const std::string value = Introspection::getValueAsText(memory, variable, element);
        switch (type) {
        case CompositeType:
            out << value;
            break;
        case EnumType:
            out << IntrospectionEnum::enumToJson(value, Introspection::getVariableTypeName(memory, variable));
            break;
        case BoolType:
            out << Introspection::boolToJson(value == "true");
            break;
        default: {
            const std::string typeText = type == BufferType ? "string" : Introspection::getVariableTypeName(memory, variable);
            out << Introspection::describeVariableJson(value, typeText, Introspection::getMinAsText(memory, variable),
                                                       Introspection::getMaxAsText(memory, variable));
        }
        }
    } catch (const std::exception& e) {
        // Stands where the value would, so the answer stays one JSON document.
        out << "{\"ERROR\": \"" << jsonEscape(e.what()) << "\"}";
    }
}

void RequestHandler::writeVariableJson(unsigned memory, unsigned variable, std::ostream& out)
{
    const unsigned type = Introspection::getVariableType(memory, variable);
    if (Introspection::isArray(memory, variable) && type != StringType && type != BufferType) {
        const int count = std::stoi(Introspection::getVariableArraySize(memory, variable));
        out << "[";
        for (int element = 0; element < count; ++element) {
            if (element > 0)
                out << ",";
            writeValueJson(memory, variable, out, unsigned(element));
        }
        out << "]";
        return;
    }
    writeValueJson(memory, variable, out, 0);
}

void RequestHandler::writeAllVariables(std::ostream& out)
{
    const unsigned memories = Introspection::getMemoryCount();
    for (unsigned memory = 0; memory < memories; ++memory) {
        out << "\"" << Introspection::getMemoryName(memory) << "\" : {";
        const unsigned variables = Introspection::getVariableCount(memory);
        for (unsigned variable = 0; variable < variables; ++variable) {
            out << "\"" << Introspection::getVariableName(memory, variable) << "\" : ";
            writeVariableJson(memory, variable, out);
            if (variable + 1 < variables)
                out << ",";
        }
        out << "}";
        if (memory + 1 < memories)
            out << ",";
    }
}
