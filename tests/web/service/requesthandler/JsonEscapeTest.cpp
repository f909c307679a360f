// Error texts and script names inside the JSON answers: what the web client reads back.

#include "RequestHandler.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    std::string input;
    std::string escaped;
};

TEST(JsonEscape, EscapesWhatJsonForbidsAndKeepsTheRest)
{
    const EscapeCase cases[] = {
        { "", "" },
        { "plain text 123", "plain text 123" },
        { "a\tb", "a\\u0009b" },
        { "\r\n", "\\u000d\\u000a" },
        { "say \"hi\"", "say \\u0022hi\\u0022" },
        { "C:\\dir", "C:\\u005cdir" },
        // Other control characters would break the answer too.
        { std::string("\x01\x08\x0c\x1f", 4), "\\u0001\\u0008\\u000c\\u001f" },
        { std::string("nul\0end", 7), "nul\\u0000end" },
        { "\x7f", "\x7f" },
        { "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5" },
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, an overlong form, a
        // surrogate, a lead byte at the end.
        { "a\x80z", "a\\ufffdz" },
        { "\xe2\x82z", "\\ufffd\\ufffdz" },
        { "\xc0\xaf", "\\ufffd\\ufffd" },
        { "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd" },
        { "end\xf0", "end\\ufffd" },
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(jsonEscape(c.input), c.escaped) << c.input;
}

} // namespace
