// The flat JSON reader against valid, truncated and hostile texts.

#include "flatjsonparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds texts to FlatJsonParser and compares its return value, errorPosition and entries with what
// is expected. The parser reads one level: a nested object or array becomes one entry holding its
// raw text, marked isStructured, which can be parsed again by another call. Entries pile up over
// calls on the same parser and stay after a failure, so most tests here use a new parser for each
// text. The later tests cover the depth limit and the jsonStrings mode, which must be switched on
// before parsing.
struct Expected {
    std::string key;
    std::string value;
    bool isStructured;
};

// errorPosition is -1 on success, otherwise the zero-based offset of the character that stopped
// the reading. For a text cut short it is the text's length: {"a": 1 has 7 characters and gives 7.
struct DocumentCase {
    std::string text;
    bool result;
    int errorPosition;
    // Compared for refused texts as well. An unquoted value counts once a comma or bracket ends
    // it, so [1, 2 keeps 1 and drops 2, while a quoted one counts from its closing quote.
    std::vector<Expected> entries;
};

// A nested value with a wrong bracket is kept up to that bracket: {"a": [}, "b": 1} stops at 7
// with "[" as the value of a. Texts with a zero byte need the std::string length argument, or they
// would end at that byte; the first of them would become an empty text, which is accepted.
const DocumentCase documentCases[] = {
    // no document at all
    { "", true, -1, {} },
    { " \t\r\n", true, -1, {} },
    // complete documents
    { "{}", true, -1, {} },
    { "[ ]", true, -1, {} },
    { R"({"a": 12, "b": "x y", "c": {"d": [1, 2]}})", true, -1,
      { { "a", "12", false }, { "b", "x y", false }, { "c", R"({"d": [1, 2]})", true } } },
    { R"([1, "two", {"x": 3}])", true, -1, { { "", "1", false }, { "", "two", false }, { "", R"({"x": 3})", true } } },
    { "{ a : 1 }", true, -1, { { "a", "1", false } } },
    { "{a:1}", true, -1, { { "a", "1", false } } },
    { R"({"k ey:": 'v,}'})", true, -1, { { "k ey:", "v,}", false } } },
    { R"({"s": "a\"b", "t": "a\nb", "u": "a\\b"})", true, -1,
      { { "s", "a\"b", false }, { "t", "anb", false }, { "u", "a\\b", false } } },
    { R"({"n": {"q": "\}"}})", true, -1, { { "n", R"({"q": "\}"})", true } } },
    { R"({"a": ,x})", true, -1, { { "a", ",x", false } } },
    { R"({"p": a:b"c})", true, -1, { { "p", "a:b\"c", false } } },
    // cut short: what was read stays, but the text is not a complete document
    { R"({"a": 1)", false, 7, {} },
    { R"({"a": "x")", false, 9, { { "a", "x", false } } },
    { "[1, 2", false, 5, { { "", "1", false } } },
    { "{", false, 1, {} },
    { R"({"a)", false, 3, {} },
    { R"({"a": 1,)", false, 8, { { "a", "1", false } } },
    { R"({"a": 1,})", false, 9, { { "a", "1", false } } },
    { R"({"a": {"b": 1})", false, 14, { { "a", R"({"b": 1})", true } } },
    // characters that are not allowed where they stand
    { R"({"a": 1}})", false, 8, { { "a", "1", false } } },
    { "x{}", false, 0, {} },
    { R"({"a" 1})", false, 5, {} },
    { R"({"a": 1 "b": 2})", false, 8, { { "a", "1", false } } },
    // brackets of a nested value's strings are text; its brackets must pair
    { R"({"a": {"b": "}"}, "c": 1})", true, -1, { { "a", R"({"b": "}"})", true }, { "c", "1", false } } },
    { R"({"m": [{"F": "Lens ]A.lens"}, {"F": "Day]1{'"}], "n": 2})", true, -1,
      { { "m", R"([{"F": "Lens ]A.lens"}, {"F": "Day]1{'"}])", true }, { "n", "2", false } } },
    { R"({"q": ['it\'s ]', "\"]"]})", true, -1, { { "q", R"(['it\'s ]', "\"]"])", true } } },
    { R"({"a": [}, "b": 1})", false, 7, { { "a", "[", true } } },
    { R"({"a": {"b": [1}]}})", false, 14, { { "a", R"({"b": [1)", true } } },
    { std::string("\0{}", 3), false, 0, {} },
    { std::string("{\"a\0b\": \"\xff\xfe\"}", 13), true, -1, { { std::string("a\0b", 3), "\xff\xfe", false } } },
};

TEST(FlatJsonParser, ReadsOneLevelAndRefusesWhatIsNotADocument)
{
    for (const DocumentCase& c : documentCases) {
        FlatJsonParser parser;
        EXPECT_EQ(parser.parse(c.text), c.result) << c.text;
        EXPECT_EQ(parser.errorPosition, c.errorPosition) << c.text;
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(parser.entries.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(parser.entries[i].key, c.entries[i].key) << c.text;
            EXPECT_EQ(parser.entries[i].value, c.entries[i].value) << c.text;
            EXPECT_EQ(parser.entries[i].isStructured, c.entries[i].isStructured) << c.text;
        }
    }
}

TEST(FlatJsonParser, ANestedValueParsesAgainBehindTheFirstEntries)
{
    FlatJsonParser parser;
    ASSERT_TRUE(parser.parse(R"({"a": 1, "b": {"c": 2, "d": [3]}})"));
    // The text passed is itself an element of entries, which this call appends to, so parse must
    // not rely on that string staying in place. The new entries follow a and b, at 2 and 3.
    ASSERT_TRUE(parser.parse(parser.entries.back().value));
    ASSERT_EQ(parser.entries.size(), 4u);
    EXPECT_EQ(parser.entries[2].key, "c");
    EXPECT_EQ(parser.entries[3].value, "[3]");

    // The kind of the first document sticks to the parser. An object with keys therefore needs a
    // new parser after an array.
    FlatJsonParser array;
    ASSERT_TRUE(array.parse("[1]"));
    ASSERT_TRUE(array.parse("{2, 3}")) << "after an array document an object reads as values";
    ASSERT_EQ(array.entries.size(), 3u);
    EXPECT_EQ(array.entries[1].key, "");
    EXPECT_EQ(array.entries[2].value, "3");
}

TEST(FlatJsonParser, NestingIsBoundedAndLongTextsTakeOnePass)
{
    const size_t limit = FlatJsonParser::maxDepth;
    // The outer object does not count towards the limit: exactly maxDepth brackets inside it are
    // still accepted.
    const std::string deepest = "{\"a\": " + std::string(limit, '[') + std::string(limit, ']') + "}";
    FlatJsonParser parser;
    EXPECT_TRUE(parser.parse(deepest));
    ASSERT_EQ(parser.entries.size(), 1u);
    EXPECT_EQ(parser.entries[0].value.size(), 2 * limit);

    const std::string deeper = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    FlatJsonParser refused;
    EXPECT_FALSE(refused.parse(deeper));
    EXPECT_TRUE(refused.tooDeep);
    // Six characters come before the first bracket, so the first one too many stands at 6 +
    // maxDepth. Reading stops there instead of going through all 100000.
    EXPECT_EQ(refused.errorPosition, int(6 + limit));

    FlatJsonParser unclosed;
    // The text is also unclosed, but the depth limit is reached long before its end, with one
    // character before the nested brackets.
    EXPECT_FALSE(unclosed.parse("[" + std::string(100000, '{')));
    EXPECT_EQ(unclosed.errorPosition, int(1 + limit));

    // Length inside a string adds no depth. A reader that scanned the string again for each
    // character would make this test very slow.
    const std::string longText = "{\"a\": [\"" + std::string(1000000, 'x') + "\"]}";
    FlatJsonParser longParser;
    EXPECT_TRUE(longParser.parse(longText));
    EXPECT_FALSE(longParser.tooDeep);
}

TEST(FlatJsonParser, JsonStringsDecodeTheirEscapes)
{
    struct StringCase {
        const char* text;
        bool result;
        const char* value; // of the one entry, when it parses
    };
    const StringCase cases[] = {
        { R"({"a": "\"\\\/\b\f\n\r\t"})", true, "\"\\/\b\f\n\r\t" },
        { R"({"a": "Caf\u00e9 \u00E9 \u20ac"})", true, "Caf\xC3\xA9 \xC3\xA9 \xE2\x82\xAC" },
        { R"({"a": "\ud83c\udfa5"})", true, "\xF0\x9F\x8E\xA5" },
        // halves of a pair alone, or in the wrong order, stand for nothing
        { R"({"a": "\ud83c x \udfa5 \udfa5\ud83c"})", true,
          "\xEF\xBF\xBD x \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD" },
        { R"({"a": "end \ud83c"})", true, "end \xEF\xBF\xBD" },
        { R"({"a": "\q"})", false, nullptr },
        { R"({"a": "\u12"})", false, nullptr },
        { R"({"a": "\u12g4"})", false, nullptr },
        // nested values stay raw for their own reading; unquoted values keep the old rule
        { R"({"a": {"b": "\u00e9"}})", true, R"({"b": "\u00e9"})" },
        { R"({"a": x\y})", true, "xy" },
    };
    for (const StringCase& c : cases) {
        FlatJsonParser parser;
        parser.jsonStrings = true;
        EXPECT_EQ(parser.parse(c.text), c.result) << c.text;
        // Refused cases have a null value, which must not reach the comparison below.
        if (!c.result)
            continue;
        ASSERT_EQ(parser.entries.size(), 1u) << c.text;
        EXPECT_EQ(parser.entries[0].value, c.value) << c.text;
    }
    FlatJsonParser settings; // without the mode, a backslash keeps the next character
    ASSERT_TRUE(settings.parse(R"({"a": "\u00e9"})"));
    EXPECT_EQ(settings.entries[0].value, "u00e9");
}

} // namespace
