// The value texts of scalars, byte buffers and enumerations, and the enumeration registry.

#include "SchemaTestSupport.h"
#include "gen/Enums.h"
#include "gen/introspection_gen.h"
#include "introspection_enum.h"
#include "valuetexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using schematest::errorOf;

namespace {

// Hands a converter the address of its own copy of value, with index 0 because only one element
// lies there. The void pointer drops the type, so T must have the width the converter reads, which
// is why callers cast to int32_t, uint8_t or uint32_t.
template <typename T>
std::string textOf(std::string (*toText)(const void*, unsigned), T value)
{
    return toText(&value, 0);
}

TEST(ValueTexts, Scalars)
{
    EXPECT_EQ(textOf(IntrospectionGen::toTextInt, int32_t(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(textOf(IntrospectionGen::toTextInt, int32_t(0)), "0");
    // Floats come out in fixed notation with six decimals: large ones show all their digits, 47
    // characters for the most negative float, while 2^-30, about 0.00000000093, rounds to zero.
    EXPECT_EQ(textOf(IntrospectionGen::toTextFloat, 0.1f), "0.100000");
    EXPECT_EQ(textOf(IntrospectionGen::toTextFloat, 1e38f), "99999996802856924650656260769173209088.000000");
    EXPECT_EQ(textOf(IntrospectionGen::toTextFloat, -std::numeric_limits<float>::max()),
              "-340282346638528859811704183484516925440.000000");
    EXPECT_EQ(textOf(IntrospectionGen::toTextFloat, std::ldexp(1.0f, -30)), "0.000000");
    // A byte other than 1 counts as true as well; it is passed as uint8_t since a C++ bool cannot
    // properly hold 2.
    EXPECT_EQ(textOf(IntrospectionGen::toTextBool, uint8_t(2)), "true");
    EXPECT_EQ(textOf(IntrospectionGen::toTextBool, uint8_t(0)), "false");
    const int32_t pair[2] = { 1, -9 };
    EXPECT_EQ(IntrospectionGen::toTextInt(pair, 1), "-9") << "the index selects the element";
    const char text[8] = "abc\0def";
    EXPECT_EQ(IntrospectionGen::toTextString(text, 0), "abc");
    EXPECT_EQ(IntrospectionGen::toTextString("", 0), "");
    const unsigned char bytes[3] = { 0x0a, 0xff, 0x00 };
    EXPECT_EQ(IntrospectionGen::bytesToHex(bytes, 3), "0aff00");
    EXPECT_EQ(IntrospectionGen::bytesToHex(bytes, 0), "");
    // These converters take no length: the first writes ten bytes, the second one. flags + 9
    // leaves a single byte in the array, so a longer read would run past its end.
    const unsigned char flags[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ(IntrospectionGen::toHexUserButtonsFlags(flags, 0), "0102030405060708090a");
    EXPECT_EQ(IntrospectionGen::toHexZvjTypeFlags(flags + 9, 0), "0a");
}

TEST(ValueTexts, EnumerationsAndTheirInvalidValues)
{
    EXPECT_EQ(textOf(IntrospectionGen::toTextLogLevel, uint32_t(7)), "Error");
    EXPECT_EQ(textOf(IntrospectionGen::toTextLogLevel, uint32_t(0)), "DebugAll");
    EXPECT_EQ(textOf(IntrospectionGen::toTextAxis, uint32_t(5)), "ZVJ");
    EXPECT_EQ(textOf(IntrospectionGen::toTextSymbolTypes, uint32_t(0)), "Lock");
    EXPECT_EQ(textOf(IntrospectionGen::toTextSymbolTypes, uint32_t(1)), "INVALID_VALUE: 1");
    EXPECT_EQ(textOf(IntrospectionGen::toTextLogLevel, uint32_t(8)), "INVALID_VALUE: 8");
    // The same bits are unsigned in the text, 4294967295, but signed in the log, where the check
    // below looks for -1.
    EXPECT_EQ(textOf(IntrospectionGen::toTextLogLevel, uint32_t(0xffffffff)), "INVALID_VALUE: 4294967295");
    // 65 lies within EditVariable's 103 values but has an empty text, which is treated like a
    // value out of range; 66 shows that the gap does not shift the name after it.
    EXPECT_EQ(textOf(IntrospectionGen::toTextEditVariable, uint32_t(65)), "INVALID_VALUE: 65")
        << "a value that no text names";
    EXPECT_EQ(textOf(IntrospectionGen::toTextEditVariable, uint32_t(66)), "LensMarkerVibrationType");
    const std::string log = schematest::logText();
    EXPECT_NE(log.find("Value 8 of enum LogLevel is above number of entries (8)"), std::string::npos) << log;
    EXPECT_NE(log.find("Value -1 of enum LogLevel is above number of entries (8)"), std::string::npos) << log;
}

TEST(EnumRegistry, FindsEnumerationsByExactName)
{
    EXPECT_EQ(IntrospectionEnum::getEnumCount(), 98u);
    EXPECT_EQ(IntrospectionEnum::findEnum("Axis"), 9u);
    EXPECT_STREQ(IntrospectionEnum::getEnumName(97), "FilterType");
    // The search is case-sensitive. The number in the expected error is a position in
    // introspection_enum.cpp, padded to four characters, so moving code there changes what this
    // test must expect.
    EXPECT_NE(errorOf([] { IntrospectionEnum::findEnum("axis"); }).find(":  65 Unknown enum \"axis\""),
              std::string::npos);
    EXPECT_EQ(IntrospectionEnum::getEnumValueCount(IntrospectionEnum::findEnum("SymbolTypes")), 1u);
    EXPECT_EQ(IntrospectionEnum::getEnumValueCount(IntrospectionEnum::findEnum("EditVariable")), 103u);
    EXPECT_STREQ(IntrospectionEnum::getEnumText(0, 7), "Error");
    EXPECT_STREQ(IntrospectionEnum::getEnumText(IntrospectionEnum::findEnum("EditVariable"), 65), "");
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // 98 is one past the last enumeration and 8 one past the last LogLevel. The two positions for
    // getEnumText tell its checks apart: the first refuses the enumeration, the second the value.
    for (const Case& c : { Case { [] { IntrospectionEnum::getEnumName(98); }, ":  42 " },
                           Case { [] { IntrospectionEnum::getEnumValueCount(98); }, ":  48 " },
                           Case { [] { IntrospectionEnum::getEnumText(98, 0); }, ":  54 " },
                           Case { [] { IntrospectionEnum::getEnumText(0, 8); }, ":  55 " } }) {
        const std::string error = errorOf(c.call);
        EXPECT_NE(error.find(std::string("introspection_enum.cpp") + c.line + "Index exceeds limit"), std::string::npos)
            << error;
    }
}

TEST(EnumRegistry, JsonListsEveryTextInValueOrder)
{
    EXPECT_EQ(IntrospectionEnum::enumToJson("Warn", "LogLevel"),
              R"({ "value": "Warn", "type": "LogLevel", "textid": [ "DebugAll","DebugMost","DebugLight","LogAll","LogMost","LogLight","Warn","Error"]})");
    EXPECT_EQ(IntrospectionEnum::enumToJson("Focus", "Axis"),
              R"({ "value": "Focus", "type": "Axis", "textid": [ "Off","Focus","Iris","Zoom","AUX","ZVJ","Filter","ManualTStop","ManualFocalLength"]})");
    EXPECT_EQ(IntrospectionEnum::enumToJson("Lock", "SymbolTypes"),
              R"({ "value": "Lock", "type": "SymbolTypes", "textid": [ "Lock"]})");
    // The value is copied as given, even when it is no text of the enumeration; the type name is
    // looked up, and an unknown one raises.
    EXPECT_EQ(IntrospectionEnum::enumToJson("INVALID_VALUE: 9", "SymbolTypes"),
              R"({ "value": "INVALID_VALUE: 9", "type": "SymbolTypes", "textid": [ "Lock"]})");
    EXPECT_THROW(IntrospectionEnum::enumToJson("x", "NoSuchEnum"), std::runtime_error);
}

} // namespace
