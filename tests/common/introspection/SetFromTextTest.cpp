// Setting every kind of variable from text through its descriptor, read back through the
// variable's own text function, with the records that each set posted.

#include "SchemaTestSupport.h"
#include "setters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using schematest::broker;
using schematest::find;

namespace {

struct SetCase {
    const char* block;
    const char* name;
    const char* before; // set first, not counted; nullptr: the zeroed block
    const char* text;
    const char* result; // "" on success, else the error text
    const char* after;  // the value text afterwards
    size_t posts;
};

const std::string longText(300, 'x');

const SetCase setCases[] = {
    // ints: the base comes from the text; a number is the whole text
    { "MemPersistent", "AUXTorque", nullptr, "12", "", "12", 1 },
    { "MemPersistent", "AUXTorque", nullptr, "0x1a", "", "26", 1 },
    { "MemPersistent", "AUXTorque", nullptr, "010", "", "8", 1 },
    { "MemPersistent", "AUXTorque", nullptr, "-5", "", "-5", 1 },
    { "MemPersistent", "AUXTorque", nullptr, " 12", "", "12", 1 },
    { "MemPersistent", "AUXTorque", "3", " 12abc", "Can't convert  12abc to int", "3", 0 },
    { "MemPersistent", "AUXTorque", "3", "2.9", "Can't convert 2.9 to int", "3", 0 },
    { "MemPersistent", "AUXTorque", "3", "1e308", "Can't convert 1e308 to int", "3", 0 },
    { "MemPersistent", "AUXTorque", nullptr, "2147483647", "", "2147483647", 1 },
    { "MemPersistent", "AUXTorque", nullptr, "-2147483648", "", "-2147483648", 1 },
    { "MemPersistent", "AUXTorque", "3", "3", "", "3", 0 },
    { "MemPersistent", "AUXTorque", nullptr, "0", "", "0", 0 },
    { "MemPersistent", "AUXTorque", "3", "abc", "Can't convert abc to int", "3", 0 },
    { "MemPersistent", "AUXTorque", nullptr, "2147483648", "Can't convert 2147483648 to int", "0", 0 },
    { "MemPersistent", "AUXTorque", nullptr, "", "Can't convert  to int", "0", 0 },
    // floats
    { "MemPersistent", "LastKnownFocusValue", nullptr, "0.5", "", "0.500000", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "-2.25", "", "-2.250000", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "1e3", "", "1000.000000", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "0x1p-2", "", "0.250000", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "inf", "", "inf", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "-0", "", "-0.000000", 1 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "0.0", "", "0.000000", 0 },
    { "MemPersistent", "LastKnownFocusValue", "1.5", "1.50", "", "1.500000", 0 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "x1", "Can't convert x1 to float", "0.000000", 0 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "1e39", "Can't convert 1e39 to float", "0.000000", 0 },
    { "MemPersistent", "LastKnownFocusValue", nullptr, "0.5x", "Can't convert 0.5x to float", "0.000000", 0 },
    // bools: exactly "true" or "false"
    { "MemPersistent", "KnobReverse", nullptr, "true", "", "true", 1 },
    { "MemPersistent", "KnobReverse", "true", "true", "", "true", 0 },
    { "MemPersistent", "KnobReverse", "true", "false", "", "false", 1 },
    { "MemPersistent", "KnobReverse", nullptr, "false", "", "false", 0 },
    { "MemPersistent", "KnobReverse", nullptr, "1", "Value has to be 'true' or 'false'", "false", 0 },
    { "MemPersistent", "KnobReverse", nullptr, "TRUE", "Value has to be 'true' or 'false'", "false", 0 },
    { "MemPersistent", "KnobReverse", nullptr, "true ", "Value has to be 'true' or 'false'", "false", 0 },
    // strings post on every set; one longer than its capacity is refused, not cut (a cut could
    // fall inside a character)
    { "MemPersistent", "ActiveRingFileName", nullptr, "lens.rng", "", "lens.rng", 1 },
    { "MemPersistent", "ActiveRingFileName", "lens.rng", "lens.rng", "", "lens.rng", 1 },
    { "MemPersistent", "ActiveRingFileName", nullptr, "", "", "", 1 },
    { "MemPersistent", "ProductName", nullptr, "0123456789012345678", "", "0123456789012345678", 1 },
    { "MemPersistent", "ProductName", "ab", "01234567890123456789X", "Can't store a text of 21 bytes: at most 19 fit",
      "ab", 0 },
    { "MemPersistent", "ProductName", "ab", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
      "Can't store a text of 20 bytes: at most 19 fit", "ab", 0 },
    // byte buffers: pairs of hex digits, posted whatever they change; a text that does not fill
    // whole bytes, holds more than the buffer or none is refused
    { "MemGuiLocal", "KnobAssignmentFlags", nullptr, "ff", "", "ff00", 1 },
    { "MemGuiLocal", "KnobAssignmentFlags", "0304", "0102ffff", "Can't convert 0102ffff to buffer: more than 2 bytes",
      "0304", 0 },
    { "MemGuiLocal", "KnobAssignmentFlags", "0304", "abc", "Can't convert abc to buffer: an odd number of hex digits",
      "0304", 0 },
    { "MemGuiLocal", "KnobAssignmentFlags", "0102", "", "Can't convert an empty text to buffer", "0102", 0 },
    { "MemGuiLocal", "KnobAssignmentFlags", "0102", "0102", "", "0102", 1 },
    // a refused text stores nothing, so the buffer keeps the value last announced
    { "MemGuiLocal", "KnobAssignmentFlags", "0304", "01zz", "Can't convert zz to buffer", "0304", 0 },
    { "MemGuiLocal", "KnobAssignmentFlags", nullptr, "0g", "Can't convert 0g to buffer", "0000", 0 },
    { "MemGuiLocal", "KnobAssignmentFlags", nullptr, "\xff" "0", "Can't convert \xff" "0 to buffer", "0000", 0 },
    { "MemDistanceMeasure", "ZvjTypeFlags", nullptr, "AB", "", "ab", 1 },
    { "MemGuiLocal", "UserButtonsFlags", nullptr, "0102030405060708090a", "", "0102030405060708090a", 1 },
    // enumerations by their exact texts
    { "MemPersistent", "Language", nullptr, "German", "", "German", 1 },
    { "MemPersistent", "Language", "German", "German", "", "German", 0 },
    { "MemPersistent", "Language", nullptr, "3", "3 is not part of enum Language", "English", 0 },
    { "MemPersistent", "KnobAssignment", nullptr, "Zoom", "", "Zoom", 1 },
    { "MemApp", "AppIntrospectLogLevel", nullptr, "Warn", "", "Warn", 1 },
    { "MemApp", "AppIntrospectLogLevel", nullptr, "warn", "warn is not part of enum LogLevel", "DebugAll", 0 },
    { "MemApp", "AppIntrospectLogLevel", nullptr, " Warn", " Warn is not part of enum LogLevel", "DebugAll", 0 },
    { "MemApp", "AppIntrospectLogLevel", nullptr, "", " is not part of enum LogLevel", "DebugAll", 0 },
};

class SetFromText : public testing::Test {
protected:
    schematest::Blocks blocks;
};

TEST_F(SetFromText, EveryTypeReadsBackWhatItStored)
{
    for (const SetCase& c : setCases) {
        schematest::Blocks fresh;
        const auto var = find(c.block, c.name);
        if (c.before) {
            ASSERT_EQ(Introspection::setValueRaw(var.memory, var.variable, c.before), "") << c.name;
        }
        std::string result = "not called";
        const std::vector<Notify> posted =
            broker().postedBy([&] { result = Introspection::setValueRaw(var.memory, var.variable, c.text); });
        const std::string label = std::string(c.name) + " <- \"" + c.text + "\"";
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(Introspection::getValueAsText(var.memory, var.variable, 0), c.after) << label;
        ASSERT_EQ(posted.size(), c.posts) << label;
        for (const Notify& record : posted)
            EXPECT_EQ(record, (Notify { var.descriptor().eventId, 0, 0 })) << label;
    }
}

TEST_F(SetFromText, StringsAtCapacityKeepTheirLastByteZero)
{
    const auto var = find("MemPersistent", "ActiveRingFileName");
    var.address()[256] = 0x5a; // the byte behind the variable
    const std::string full(255, 'x');
    ASSERT_EQ(Introspection::setValueRaw(var.memory, var.variable, full.c_str()), "");
    EXPECT_EQ(Introspection::getValueAsText(var.memory, var.variable, 0), full);
    EXPECT_EQ(var.address()[255], 0);
    EXPECT_EQ(var.address()[256], 0x5a) << "nothing written behind the string";
    const auto again = broker().postedBy([&] { Introspection::setValueRaw(var.memory, var.variable, full.c_str()); });
    EXPECT_EQ(again.size(), 1u);
    // One byte more does not fit: refused, the string as it was.
    EXPECT_EQ(Introspection::setValueRaw(var.memory, var.variable, longText.c_str()),
              "Can't store a text of 300 bytes: at most 255 fit");
    EXPECT_EQ(Introspection::getValueAsText(var.memory, var.variable, 0), full);
}

TEST_F(SetFromText, AStringLeftUnterminatedByAnotherProgramEndsAtItsCapacity)
{
    const auto var = find("MemPersistent", "ProductName");
    std::memset(var.address(), 'q', 20);
    var.address()[20] = 'r'; // ProductVersion follows
    EXPECT_EQ(Introspection::getValueAsText(var.memory, var.variable, 0), std::string(20, 'q'));
}

TEST_F(SetFromText, AnEnumerationValueThatNoTextNamesIsNeverParsed)
{
    // EditVariable passes over value 65; its empty stand-in text must not be a way in.
    const auto var = find("MemGuiLocal", "EditVariable_Local");
    EXPECT_EQ(Introspection::setValueRaw(var.memory, var.variable, ""), " is not part of enum EditVariable");
    EXPECT_EQ(Introspection::setValueRaw(var.memory, var.variable, "LensMarkerVibrationType"), "");
    uint32_t stored;
    std::memcpy(&stored, var.address(), 4);
    EXPECT_EQ(stored, 66u);
}

TEST_F(SetFromText, WithoutABrokerTheValueIsStoredAndTheSetterSaysSo)
{
    const auto language = find("MemPersistent", "Language");
    const auto flags = find("MemGuiLocal", "KnobAssignmentFlags");
    const auto name = find("MemPersistent", "ProductName");
    broker().withoutConnection([&] {
        try {
            Introspection::setValueRaw(language.memory, language.variable, "Spanish");
            ADD_FAILURE() << "a changed enumeration must post";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Trying to post event without server connection"), std::string::npos);
        }
        EXPECT_EQ(Introspection::setValueRaw(language.memory, language.variable, "Spanish"), "")
            << "an unchanged value posts nothing, so it needs no broker";
        // The buffer and string setters report the failed post as their error text.
        EXPECT_EQ(Introspection::setValueRaw(flags.memory, flags.variable, "0a0b"), "Can't convert 0a0b to buffer");
        EXPECT_EQ(Introspection::setValueRaw(name.memory, name.variable, "abc"), "Can't convert abc to string");
    });
    EXPECT_EQ(Introspection::getValueAsText(language.memory, language.variable, 0), "Spanish");
    EXPECT_EQ(Introspection::getValueAsText(flags.memory, flags.variable, 0), "0a0b");
    EXPECT_EQ(Introspection::getValueAsText(name.memory, name.variable, 0), "abc");
}

TEST_F(SetFromText, HexDigitsOutsideTheirRangesNameTheirLines)
{
    struct Digit {
        char c;
        int line;
    };
    for (const Digit d : { Digit { '/', 83 }, Digit { ':', 85 }, Digit { 'G', 87 }, Digit { '`', 87 },
                           Digit { 'g', 89 }, Digit { '\x80', 89 } }) {
        try {
            Introspection::hexDigitValue(d.c);
            ADD_FAILURE() << int(d.c);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("setters.cpp:  " + std::to_string(d.line) + " Not a valid hex digit: " + d.c),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Introspection::hexDigitValue('\0'), 0u);
    EXPECT_EQ(Introspection::hexDigitValue('F'), 15u);
    EXPECT_EQ(Introspection::hexDigitValue('a'), 10u);
}

TEST_F(SetFromText, ABlockThisProcessHasNotMappedAnswersNotAvailable)
{
    const auto var = find("MemApp", "AppIntrospectLogLevel");
    gen::BlockSet unmapped = startupBlocks();
    unmapped.set(var.memory, nullptr);
    setStartupBlocks(unmapped);
    FlatJsonParser parsed;
    const auto posted = broker().postedBy([&] {
        EXPECT_EQ(Introspection::setValueRaw(var.memory, var.variable, "Warn"), "n/a");
        EXPECT_EQ(Introspection::getValueAsText(var.memory, var.variable, 0), "n/a");
        EXPECT_EQ(Introspection::setValueFromText(var.memory, var.variable, parsed, 0), "n/a");
    });
    EXPECT_TRUE(posted.empty());
}

} // namespace
