#pragma once

// The schema of the shared variables: one descriptor per variable, grouped by block in the
// memory table. Every descriptor reads its block's data in the start-up context's block set
// (startupBlocks()). The tables themselves are generated from the model
// (gen/introspection_gen.cpp).

#include <cstdint>
#include <string>
#include <vector>

// Type codes of variables and record fields.
enum VariableType : uint32_t {
    IntType = 0,
    FloatType = 1,
    BoolType = 2,
    StringType = 3,
    BufferType = 4,
    EnumType = 5,
    CompositeType = 6,
};

// The record posted when a variable changes: {id, 0, 0}, or {id, 1, i} for element i of an
// array; also the first three words of its descriptor.
struct VariableEvent {
    uint32_t eventId;
    uint32_t arrayFlag;
    uint32_t elementIndex;
};

// The value at `value` (block data address + offset), element `index`, as text.
using ToTextFunction = std::string (*)(const void* value, unsigned index);
// Stores a new value and posts the event; returns "" or an error text. `value` is a
// NUL-terminated text, for a composite one whole record.
using SetterFunction = std::string (*)(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                                       const void* value);

struct CompositeFieldDescriptor;
using CompositeFieldList = std::vector<CompositeFieldDescriptor>;

struct CompositeFieldDescriptor {
    const char* name;
    uint32_t offset;
    uint32_t type;
    std::string typeName;
    const CompositeFieldList* nestedFields;
    uint32_t size; // bytes of the field; a text's capacity with its terminating zero
    const char* minText { nullptr }; // limits of an int or float field, else nullptr
    const char* maxText { nullptr };
};

struct VariableDescriptor {
    uint32_t eventId;
    uint32_t arrayFlag;
    uint32_t elementIndex; // the element last set through Introspection::setValueFromText
    const char* name;
    uint32_t memory;        // its block's memory index
    uint32_t offset;
    const char* typeName;
    uint32_t type;
    ToTextFunction toText;
    SetterFunction setter;
    const char* minText;
    const char* maxText;
    const char* sizeText; // element count of an array, capacity of a string, bytes of a buffer
    uint8_t sized;        // strings and arrays
    const CompositeFieldList* fields;
    uint32_t compositeSize; // bytes of one element of a composite
};

struct MemoryTableEntry {
    const char* name;
    VariableDescriptor* variables; // sorted by name
    uint32_t count;
};

inline constexpr unsigned memoryCount = 23;

// The blocks in memory-table order; a memory index is a position here.
extern const MemoryTableEntry memoryTable[memoryCount];

namespace Introspection {

// The data of the variable's block as this process holds it; null while it is not mapped.
void* blockData(const VariableDescriptor& descriptor);

// Elements a variable holds: the count of an array, 1 for everything else.
uint32_t elementCount(const VariableDescriptor& descriptor);

// Where element `index` of the variable starts when `indexed` (the event's array flag) is
// set, else the variable's own address; null when the element lies outside the variable.
// Every address of a variable is formed here, so no index reaches outside its block.
unsigned char* elementAddress(void* blockData, const VariableDescriptor& descriptor, bool indexed, uint32_t index);

} // namespace Introspection
