#pragma once

// One template per family of generated conversion functions; the generated unit
// (gen/introspection_gen.cpp) names one instance per enumeration, record type and byte
// buffer, and the descriptors point at those names.

#include "Event.h"
#include "Log.h"
#include "SetAndPost.h"
#include "introspection_enum.h"
#include "recordjson.h"
#include "schema.h"
#include "setters.h"
#include "valuetexts.h"

#include "gen/Enums.h"
#include "gen/Records.h"

#include <cstring>
#include <string>

namespace IntrospectionGen {

// The enumerator's text; a value beyond the enumeration (or one that no text names) is
// logged and comes back as "INVALID_VALUE: <value>".
template <typename E>
std::string enumToText(const void* value, unsigned)
{
    const gen::EnumInfo& info = gen::enumInfo<E>();
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    if (v < info.count && info.texts[v])
        return info.texts[v];
    if (v >= info.count)
        LOG(Error, "Value %i of enum %s is above number of entries (%i)", int(v), info.name, int(info.count));
    else
        LOG(Error, "Value %i of enum %s names no entry", int(v), info.name);
    return "INVALID_VALUE: " + std::to_string(v);
}

// Sets the variable to the enumerator named exactly by the text.
template <typename E>
std::string enumFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event, const void* value)
{
    const char* text = static_cast<const char*>(value);
    const int v = IntrospectionEnum::findEnumValue(gen::EnumTraits<E>::index, text);
    if (v < 0)
        return std::string(text) + " is not part of enum " + gen::enumInfo<E>().name;
    const uint32_t word = uint32_t(v);
    setValueIfChanged(Introspection::elementAddress(blockData, memoryTable[memory].variables[variable], false, 0),
                      event, &word);
    return {};
}

// Copies one whole record over the element when any of its bytes differ, then posts.
template <typename R>
std::string setRecord(void* blockData, unsigned memory, unsigned variable, VariableEvent event, const void* value)
{
    static_assert(sizeof(R) == gen::recordInfo<R>().size);
    auto* element = Introspection::elementAddress(blockData, memoryTable[memory].variables[variable],
                                                  event.arrayFlag != 0, event.elementIndex);
    if (!element)
        return "Index exceeds limit";
    // The caller's bytes need not be aligned for R; the block's are.
    R record;
    std::memcpy(&record, value, sizeof record);
    setAndPost(*reinterpret_cast<R*>(element), Notify { event.eventId, int32_t(event.arrayFlag),
                                                        int32_t(event.elementIndex) },
               record);
    return {};
}

// One element of a record variable as its JSON object.
template <typename R>
std::string recordToJson(const void* base, unsigned index)
{
    return writeRecordJson(gen::recordInfo<R>(), base, index);
}

template <unsigned N>
std::string bufferToHex(const void* value, unsigned)
{
    return bytesToHex(value, N);
}

template <unsigned N>
std::string bufferFromHex(void* blockData, unsigned memory, unsigned variable, VariableEvent event, const void* value)
{
    return Introspection::setBufferFromHex(blockData, N, memory, variable, event, value);
}

// The schema's field list of a record type, from the model's field table.
template <size_t Count>
CompositeFieldList fieldList(const gen::FieldInfo (&fields)[Count])
{
    CompositeFieldList list;
    list.reserve(Count);
    for (const gen::FieldInfo& f : fields)
        list.push_back({ f.name, f.offset, uint32_t(f.type), f.typeName, nullptr, f.size, f.minText, f.maxText });
    return list;
}

} // namespace IntrospectionGen
