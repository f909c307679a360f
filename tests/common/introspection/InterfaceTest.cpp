// Lookups by index, name and id, limits and range checks, and the JSON texts of values.

#include "SchemaTestSupport.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

using schematest::errorOf;
using schematest::find;

namespace {

// The text of raiseError: the file's base name right-aligned in 20 columns, the line in 4.
std::string located(const char* file, int line, const std::string& message)
{
    char header[64];
    std::snprintf(header, sizeof header, "%20s:%4i ", file, line);
    return header + message;
}

TEST(SchemaTable, BlocksHoldTheirDescriptorsSortedByNameWithinTheirData)
{
    schematest::Blocks blocks;
    ASSERT_EQ(Introspection::getMemoryCount(), 23u);
    std::set<uint32_t> ids;
    for (unsigned m = 0; m < memoryCount; ++m) {
        const gen::BlockInfo& block = gen::blocksInMemoryOrder[m];
        EXPECT_STREQ(Introspection::getMemoryName(m), block.name);
        EXPECT_EQ(Introspection::getVariableCount(m), block.descriptorCount);
        EXPECT_EQ(block.memoryIndex, m);
        for (unsigned v = 0; v < memoryTable[m].count; ++v) {
            const VariableDescriptor& d = memoryTable[m].variables[v];
            if (v > 0) {
                EXPECT_LT(std::strcmp(memoryTable[m].variables[v - 1].name, d.name), 0) << d.name;
            }
            EXPECT_EQ(gen::eventNameTable[d.eventId], "Var" + std::string(d.name) + "Changed");
            EXPECT_TRUE(ids.insert(d.eventId).second) << d.name;
            EXPECT_EQ(d.memory, m);
            EXPECT_EQ(Introspection::blockData(d), startupBlocks().data(m));
            const auto* base = static_cast<const unsigned char*>(startupBlocks().data(m));
            const unsigned char* end =
                Introspection::elementAddress(startupBlocks().data(m), d, true, Introspection::elementCount(d) - 1);
            ASSERT_NE(end, nullptr) << d.name;
            const size_t width = d.type == CompositeType ? d.compositeSize
                : d.type == StringType || d.type == BufferType ? std::strtoul(d.sizeText, nullptr, 10)
                : d.type == BoolType                           ? 1
                                                               : 4;
            EXPECT_LE(size_t(end - base) + width, block.dataSize) << d.name << " ends inside its block";
            EXPECT_EQ(Introspection::elementAddress(startupBlocks().data(m), d, true, Introspection::elementCount(d)),
                      nullptr)
                << d.name;
            EXPECT_EQ(d.sized, d.type == StringType || d.arrayFlag) << d.name;
        }
    }
}

TEST(SchemaTable, FindsMemoriesByExactNameAndVariablesById)
{
    EXPECT_EQ(Introspection::getMemoryIndex("MemApp"), 22u);
    EXPECT_EQ(errorOf([] { Introspection::getMemoryIndex("memapp"); }),
              located("introspection.cpp", 307, "Unknown memory \"memapp\""));

    struct Case {
        int id;
        int memory;
        const char* name;
        bool described;
    };
    for (const Case& c : { Case { 314, 0, "Language", true }, Case { 1313, 22, "AppIntrospectLogLevel", true },
                           Case { 3, 0, "AUXTorque", false }, Case { 96, 0, "AUXTorque", false } }) {
        int memory = -1;
        int variable = -1;
        EXPECT_EQ(Introspection::findVariableById(c.id, memory, variable), c.described) << c.id;
        EXPECT_EQ(memory, c.memory) << c.id;
        EXPECT_STREQ(Introspection::getVariableName(unsigned(memory), unsigned(variable)), c.name) << c.id;
    }
    int memory = 0;
    int variable = 0;
    for (int id : { -1, 1329, 1 << 30 })
        EXPECT_NE(errorOf([&] { Introspection::findVariableById(id, memory, variable); }).find("exceeds limit"),
                  std::string::npos)
            << id;
}

TEST(SchemaTable, IndexesOutOfRangeNameTheirCheck)
{
    struct Case {
        std::function<void()> call;
        int line;
    };
    const Case cases[] = {
        { [] { Introspection::getMemoryName(23); }, 67 },
        { [] { Introspection::getVariableCount(23); }, 73 },
        { [] { Introspection::getVariableName(23, 0); }, 79 },
        { [] { Introspection::getVariableName(6, 23); }, 80 },
        { [] { Introspection::getValueAsText(23, 0, 0); }, 86 },
        { [] { Introspection::getValueAsText(0, 167, 0); }, 87 },
        { [] { Introspection::getMaxAsText(0, 1000); }, 133 },
        { [] { Introspection::setValueRaw(99, 0, "1"); }, 207 },
        { [] { Introspection::setValueFromText(22, 18, FlatJsonParser {}, 0); }, 217 },
        { [] { Introspection::isInRange(0, 167, "1", nullptr); }, 228 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.call), located("introspection.cpp", c.line, "Index exceeds limit"));
}

TEST(SchemaTable, LimitsAsTheModelWroteThem)
{
    const auto logLevel = find("MemApp", "AppIntrospectLogLevel");
    const auto language = find("MemPersistent", "Language");
    const auto torque = find("MemPersistent", "AUXTorque");
    const auto flag = find("MemPersistent", "KnobReverse");
    const auto text = find("MemPersistent", "ProductName");
    const auto buffer = find("MemGuiLocal", "UserButtonsFlags");
    const auto whiteBalance = find("MemPersistent", "CamWhiteBalanceCustomSet");
    const auto focus = find("MemPersistent", "LastKnownFocusValue");
    const auto confusion = find("MemPersistent", "CircleofConfusion");
    EXPECT_EQ(Introspection::getMaxAsText(logLevel.memory, logLevel.variable), "7");
    EXPECT_EQ(Introspection::getMaxAsText(language.memory, language.variable), "3");
    EXPECT_EQ(Introspection::getMinAsText(language.memory, language.variable), "0");
    EXPECT_EQ(Introspection::getMinAsText(torque.memory, torque.variable), "1");
    EXPECT_EQ(Introspection::getMaxAsText(torque.memory, torque.variable), "4");
    EXPECT_EQ(Introspection::getMaxAsText(flag.memory, flag.variable), "1");
    EXPECT_EQ(Introspection::getMaxAsText(text.memory, text.variable), "0");
    EXPECT_EQ(Introspection::getMaxAsText(buffer.memory, buffer.variable), "10");
    EXPECT_EQ(Introspection::getMinAsText(whiteBalance.memory, whiteBalance.variable), "-2147483648");
    EXPECT_EQ(Introspection::getMaxAsText(whiteBalance.memory, whiteBalance.variable), "2147483647");
    EXPECT_EQ(Introspection::getMinAsText(focus.memory, focus.variable), "-1e+38");
    EXPECT_EQ(Introspection::getMaxAsText(focus.memory, focus.variable), "1e+38");
    EXPECT_EQ(Introspection::getMinAsText(confusion.memory, confusion.variable), "0.001");
    EXPECT_EQ(Introspection::getMaxAsText(confusion.memory, confusion.variable), "0.1");
    EXPECT_EQ(flag.descriptor().minText, nullptr);
    EXPECT_EQ(language.descriptor().maxText, nullptr);

    EXPECT_TRUE(Introspection::isArray(text.memory, text.variable)) << "strings are sized";
    const auto list = find("MemLens", "ScaleClassList");
    EXPECT_TRUE(Introspection::isArray(list.memory, list.variable));
    EXPECT_FALSE(Introspection::isArray(torque.memory, torque.variable));
    EXPECT_STREQ(Introspection::getVariableArraySize(list.memory, list.variable), "100");
    EXPECT_EQ(Introspection::getVariableArraySize(torque.memory, torque.variable), nullptr);
}

TEST(SchemaTable, RangeChecksReadDecimalTextsAgainstTheLimits)
{
    const auto torque = find("MemPersistent", "AUXTorque");
    struct Case {
        const char* text;
        bool inRange;
        const char* error; // nullptr: left as it was
    };
    const Case cases[] = {
        { "4", true, nullptr },
        { "1", true, nullptr },
        { "5", false, nullptr },
        { "0", false, nullptr },
        { " 3abc", true, nullptr },
        { "010", false, nullptr }, // decimal here: ten
        { "abc", false, "Can't convert \"abc\"\n" },
        { "99999999999", false, "Can't convert \"99999999999\"\n" },
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        EXPECT_EQ(Introspection::isInRange(torque.memory, torque.variable, c.text, &error), c.inRange) << c.text;
        EXPECT_EQ(error, c.error ? c.error : "untouched") << c.text;
    }
    const auto value = find("MemPersistent", "LastKnownFocusValue");
    EXPECT_FALSE(Introspection::isInRange(value.memory, value.variable, "nan", nullptr));
    EXPECT_TRUE(Introspection::isInRange(value.memory, value.variable, "1e37", nullptr));
    for (const char* name : { "KnobReverse", "ProductName", "Language" }) {
        const auto var = find("MemPersistent", name);
        EXPECT_TRUE(Introspection::isInRange(var.memory, var.variable, "abc", nullptr)) << name;
    }
    const auto buffer = find("MemGuiLocal", "UserButtonsFlags");
    EXPECT_FALSE(Introspection::isInRange(buffer.memory, buffer.variable, "00", nullptr));
}

TEST(SchemaJson, FlagsAndDescriptionsByteExact)
{
    EXPECT_EQ(Introspection::boolToJson(false), R"({ "value": "false", "type": "bool", "textid": [ "false", "true" ]})");
    EXPECT_EQ(Introspection::boolToJson(true), R"({ "value": "true", "type": "bool", "textid": [ "false", "true" ]})");
    EXPECT_EQ(Introspection::describeVariableJson("1234", "int", "0", "65535"),
              R"({"max":"65535","min":"0","type":"int","value":"1234"})");
    EXPECT_EQ(Introspection::describeVariableJson("a\"b\\c\n", "string", "", ""),
              R"({"max":"","min":"","type":"string","value":"a\"b\\c\n"})");
    EXPECT_EQ(Introspection::describeVariableJson("caf\xc3\xa9", "string", "", ""),
              "{\"max\":\"\",\"min\":\"\",\"type\":\"string\",\"value\":\"caf\xc3\xa9\"}")
        << "UTF-8 is written as it is";
    std::string text;
    EXPECT_NO_THROW(text = Introspection::describeVariableJson("ab\xff\xc3", "string", "", ""));
    EXPECT_EQ(text, "{\"max\":\"\",\"min\":\"\",\"type\":\"string\",\"value\":\"ab\xef\xbf\xbd\xef\xbf\xbd\"}")
        << "bytes that are no UTF-8 become U+FFFD";
}

TEST(SchemaJson, EscapingFollowsTheProcesssPattern)
{
    EXPECT_EQ(Introspection::escapeJsonString("a\"b\\c"), "a\"b\\c") << "no pattern, no escaping";
    EXPECT_THROW(Introspection::setEscapePattern("["), std::regex_error);
    EXPECT_EQ(Introspection::escapeJsonString("a\"b"), "a\"b") << "a broken pattern keeps the old one";
    Introspection::setEscapePattern("[\\\"]"); // the web service's: the double quote
    EXPECT_EQ(Introspection::escapeJsonString("a\"b"), "a\\\"b");
    EXPECT_EQ(Introspection::escapeJsonString("C:\\dir\\\"x\""), "C:\\\\dir\\\\\\\"x\\\"");
    EXPECT_EQ(Introspection::escapeJsonString("tab\tline\nnul\x01"), "tab\\tline\\nnul\\u0001");
    EXPECT_EQ(Introspection::escapeJsonString("plain / caf\xc3\xa9"), "plain / caf\xc3\xa9");
    Introspection::setEscapePattern("");
    EXPECT_EQ(Introspection::escapeJsonString("a\"b"), "a\"b");
}

} // namespace
