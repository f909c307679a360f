#include "setters.h"

#include "Event.h"
#include "Log.h"
#include "SetAndPost.h"
#include "flatjsonparser.h"
#include "introspection_enum.h"

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The lines that "Not a valid hex digit" names, by the range the character falls in; fixed
// numbers, so the texts do not change with the layout of this file.
constexpr int belowDigitsLine = 83;
constexpr int betweenDigitsAndUpperLine = 85;
constexpr int betweenUpperAndLowerLine = 87;
constexpr int aboveLowerLine = 89;

const VariableDescriptor& descriptorOf(unsigned memory, unsigned variable)
{
    return memoryTable[memory].variables[variable];
}

Notify notifyOf(VariableEvent event)
{
    return Notify { event.eventId, int32_t(event.arrayFlag), int32_t(event.elementIndex) };
}

void postEvent(VariableEvent event)
{
    post(int(event.eventId), int32_t(event.arrayFlag), int32_t(event.elementIndex));
}

const char* textOf(const void* value)
{
    return static_cast<const char*>(value);
}

// The storage of a scalar: element event.elementIndex when the event names an array element.
unsigned char* scalarStorage(void* blockData, unsigned memory, unsigned variable, VariableEvent event)
{
    return Introspection::elementAddress(blockData, descriptorOf(memory, variable), event.arrayFlag != 0,
                                         event.elementIndex);
}

const std::string outsideVariable = "Index exceeds limit";

// Copies text into a field of `size` bytes, terminated; a text of more than size - 1 bytes is
// refused with the reason (cut, it could end inside a character), and nothing is stored.
std::string storeText(unsigned char* field, size_t size, const char* text)
{
    const size_t length = std::strlen(text);
    if (length > size - 1)
        return "Can't store a text of " + std::to_string(length) + " bytes: at most " + std::to_string(size - 1) +
               " fit";
    auto* target = reinterpret_cast<char*>(field);
    std::memcpy(target, text, length);
    target[length] = '\0';
    return {};
}

} // namespace

void setValueIfChanged(void* storage, VariableEvent event, const void* value)
{
    uint32_t word;
    std::memcpy(&word, value, sizeof word);
    setAndPost(*static_cast<uint32_t*>(storage), notifyOf(event), word);
}

namespace Introspection {

namespace {

// Reads the text with `read` (a std::sto* call) and stores the 4-byte result if it differs.
template <typename T, typename Read>
std::string setNumberFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                              const void* value, Read read, const char* typeName)
{
    T number;
    try {
        number = read(textOf(value));
    } catch (const std::logic_error&) {
        return std::string("Can't convert ") + textOf(value) + " to " + typeName;
    }
    unsigned char* storage = scalarStorage(blockData, memory, variable, event);
    if (!storage)
        return outsideVariable;
    setValueIfChanged(storage, event, &number);
    return {};
}

// A number is the whole text: "3abc" or 2.9 for an int is no number of the type.
template <typename T, typename Read>
T readWhole(const char* text, Read read)
{
    size_t used = 0;
    const T number = read(text, &used);
    if (text[used] != '\0')
        throw std::invalid_argument(text);
    return number;
}

int32_t readInt(const char* text)
{
    return readWhole<int32_t>(text, [](const char* t, size_t* used) { return std::stoi(t, used, 0); });
}

float readFloat(const char* text)
{
    return readWhole<float>(text, [](const char* t, size_t* used) { return std::stof(t, used); });
}

// "" when the number lies within the field's limits, else the same text a plain variable gets.
template <typename T>
std::string checkLimits(T number, const std::string& text, const CompositeFieldDescriptor& field, T lowest, T highest,
                        const char* lowestText, const char* highestText)
{
    if (!field.minText && !field.maxText)
        return {};
    const T lower = field.minText ? T(std::strtod(field.minText, nullptr)) : lowest;
    const T upper = field.maxText ? T(std::strtod(field.maxText, nullptr)) : highest;
    if (lower <= number && number <= upper)
        return {};
    return "Value " + text + " is outside " + (field.minText ? field.minText : lowestText) + " to "
        + (field.maxText ? field.maxText : highestText);
}

} // namespace

std::string setIntFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                           const void* value)
{
    return setNumberFromText<int32_t>(blockData, memory, variable, event, value, readInt, "int");
}

std::string setFloatFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                             const void* value)
{
    return setNumberFromText<float>(blockData, memory, variable, event, value, readFloat, "float");
}

std::string setBoolFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                            const void* value)
{
    uint8_t flag;
    if (std::strcmp(textOf(value), "true") == 0)
        flag = 1;
    else if (std::strcmp(textOf(value), "false") == 0)
        flag = 0;
    else
        return "Value has to be 'true' or 'false'";
    unsigned char* storage = scalarStorage(blockData, memory, variable, event);
    if (!storage)
        return outsideVariable;
    setAndPost(*storage, notifyOf(event), flag);
    return {};
}

std::string setStringFromText(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                              const void* value)
{
    const VariableDescriptor& d = descriptorOf(memory, variable);
    int capacity;
    try {
        capacity = std::stoi(d.sizeText ? d.sizeText : "");
    } catch (const std::logic_error&) {
        capacity = 0;
    }
    if (capacity < 1)
        return std::string("Can't convert ") + textOf(value) + " to string";
    if (std::string refused = storeText(elementAddress(blockData, d, false, 0), size_t(capacity), textOf(value));
        !refused.empty())
        return refused;
    try {
        postEvent(event);
    } catch (const std::runtime_error&) {
        return std::string("Can't convert ") + textOf(value) + " to string";
    }
    return {};
}

std::string setBufferFromHex(void* blockData, unsigned count, unsigned memory, unsigned variable,
                             VariableEvent event, const void* value)
{
    unsigned char* bytes = elementAddress(blockData, descriptorOf(memory, variable), false, 0);
    const char* text = textOf(value);
    const char* pair = text;
    // The whole text is read before a byte is stored: a refused text leaves the buffer as it
    // was, and so matches what readers last saw announced.
    std::vector<unsigned char> parsed;
    parsed.reserve(count);
    try {
        for (; *pair != '\0'; pair += 2) {
            const unsigned high = hexDigitValue(pair[0]);
            const unsigned low = hexDigitValue(pair[1]);
            if (pair[1] == '\0')
                return std::string("Can't convert ") + text + " to buffer: an odd number of hex digits";
            parsed.push_back(static_cast<unsigned char>(high * 16 + low));
        }
    } catch (const std::runtime_error&) {
        return std::string("Can't convert ") + pair + " to buffer";
    }
    // A value that does not fit, or none, is refused rather than stored in part.
    if (parsed.empty())
        return "Can't convert an empty text to buffer";
    if (parsed.size() > count)
        return std::string("Can't convert ") + text + " to buffer: more than " + std::to_string(count) + " bytes";
    std::memcpy(bytes, parsed.data(), parsed.size());
    try {
        postEvent(event);
    } catch (const std::runtime_error&) {
        return std::string("Can't convert ") + text + " to buffer";
    }
    return {};
}

unsigned hexDigitValue(char digit)
{
    const auto c = static_cast<unsigned char>(digit);
    if (c == '\0')
        return 0;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    const int line = c < '0' ? belowDigitsLine : c < 'A' ? betweenDigitsAndUpperLine
        : c < 'a'            ? betweenUpperAndLowerLine
                             : aboveLowerLine;
    raiseError(__FILE__, line, "Not a valid hex digit: %c", digit);
}

std::string setCompositeFromEntry(void* blockData, unsigned memory, unsigned variable, VariableEvent event,
                                  const FlatJsonParser& parsed)
{
    const VariableDescriptor& d = descriptorOf(memory, variable);
    unsigned char* element = elementAddress(blockData, d, true, event.elementIndex);
    if (!element)
        return outsideVariable;
    return setCompositeFields(element, d.fields, parsed, event);
}

std::string setCompositeFields(unsigned char* element, const CompositeFieldList* fields,
                               const FlatJsonParser& parsed, VariableEvent event)
{
    if (!fields || parsed.entries.empty())
        return {};
    const FlatJsonParser::Entry& entry = parsed.entries.back();
    for (const CompositeFieldDescriptor& field : *fields) {
        if (field.nestedFields) {
            setCompositeFields(element, field.nestedFields, parsed, event);
            continue;
        }
        if (entry.key != field.name)
            continue;
        unsigned char* storage = element + field.offset;
        const char* text = entry.value.c_str();
        switch (field.type) {
        case IntType: {
            int32_t number;
            try {
                number = readInt(text);
            } catch (const std::logic_error&) {
                return "Can't convert " + entry.value + " to int";
            }
            if (std::string outside = checkLimits<int32_t>(number, entry.value, field, INT32_MIN, INT32_MAX,
                                                           "-2147483648", "2147483647");
                !outside.empty())
                return outside;
            setValueIfChanged(storage, event, &number);
            break;
        }
        case FloatType: {
            float number;
            try {
                number = readFloat(text);
            } catch (const std::logic_error&) {
                return "Can't convert " + entry.value + " to float";
            }
            if (std::string outside = checkLimits<float>(number, entry.value, field, -FLT_MAX, FLT_MAX, "-1e38", "1e38");
                !outside.empty())
                return outside;
            setValueIfChanged(storage, event, &number);
            break;
        }
        case BoolType:
            setAndPost(*storage, notifyOf(event), uint8_t(entry.value == "true" ? 1 : 0));
            break;
        case StringType:
            if (std::string refused = storeText(storage, field.size, text); !refused.empty())
                return refused;
            postEvent(event);
            break;
        case EnumType: {
            const unsigned index = IntrospectionEnum::findEnum(field.typeName.c_str());
            const int v = IntrospectionEnum::findEnumValue(index, text);
            if (v < 0)
                return entry.value + " is not part of enum " + field.typeName;
            const uint32_t word = uint32_t(v);
            setValueIfChanged(storage, event, &word);
            break;
        }
        default: break;
        }
        return {};
    }
    return {};
}

} // namespace Introspection
