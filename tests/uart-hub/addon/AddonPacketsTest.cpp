// Outgoing packets byte for byte, the readers of incoming members, the length rule, the
// escaping of view texts (read back by an independent JSON reader) and the resource splitter.

#include "AddonTestSupport.h"
#include "PeerProcess.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/wait.h>

using namespace addontest;

namespace {

// Each test starts with a fresh connection already in the registered stage, so builders can be
// called without a handshake. The recorder takes what they write and log takes what they complain
// about; the tests compare both.
class AddonPackets : public testing::Test {
protected:
    AddonPackets() { c = recorder.connect(registered); }

    // Takes the one packet written since the last call and clears the record, so calls can follow
    // each other in a loop. With nothing written it returns an empty string, because back() on an
    // empty vector is undefined; the comparison at the caller then fails as well.
    std::string only()
    {
        EXPECT_EQ(recorder.written.size(), 1u);
        std::string packet = recorder.written.empty() ? "" : recorder.written.back();
        recorder.written.clear();
        return packet;
    }

    // Declared before the recorder and so destroyed after it: the sink is still in place while the
    // recorder destroys its connection.
    LogLines log;
    Recorder recorder;
    // Owned by the recorder, which destroys it; a further recorder.connect() would leave this
    // pointer dangling.
    addon_lib_connection* c;
};

// Compares whole strings, so the order of the members, the absence of spaces and the number
// formats are all fixed here, not just the JSON's meaning.
TEST_F(AddonPackets, OutgoingFormats)
{
    ViewDescription rect {};
    rect.visible = 1;
    rect.alpha = 255;
    rect.touch_enabled = 0;
    rect.x = 10;
    rect.y = -20;
    // Colours are unsigned here but go out as signed 32-bit numbers: 0xFF000000 is 4278190080, and
    // less 4294967296 that gives the -16777216 expected below. 0x01000000 stays positive as
    // 16777216.
    rect.rect = { 0xFF000000u, 2, 0x01000000u, 300, 40 };
    ViewDescription text {};
    text.visible = 0;
    text.alpha = 128;
    text.touch_enabled = 1;
    text.x = 1;
    text.y = 2;
    strcpy(text.text.text, "f/2.8");
    text.text.font = 1;
    text.text.size = 24;
    // With the top bit set this also turns negative: 2148676694 - 4294967296 = -2146290602.
    text.text.text_color = 0x80123456u;
    text.text.wrap_width = 0;
    text.text.letter_spacing = -1;
    ViewDescription icon {};
    icon.visible = 1;
    icon.alpha = 0;
    // Position and touch_enabled stay zero from the initialiser, and the packet must still carry
    // them, as 0, 0 and false.
    icon.icon = { 3, 48 };
    // For option type 4 the first word chooses the shape of the value: 0 sends the second word as
    // a direction, 1 sends the second and third as a touch position.
    addon_api_option_value direction { { 0, 3, 0 } };
    addon_api_option_value touch { { 1, 10, 20 } };
    // A toggle looks at the lowest byte alone: 0x101 ends in 01 and is true, while 0x100 ends in
    // 00 and is false although the word is not zero.
    addon_api_option_value on { { 0x101, 0, 0 } };
    addon_api_option_value off { { 0x100, 0, 0 } };
    addon_api_option_value seventyFive { { 75, 0, 0 } };

    struct Case {
        const char* what;
        std::function<void()> build;
        const char* packet;
    };
    // The lambdas hold references to the views and values above and run only in the loop below, so
    // those must stay unchanged until then. The first row differs from the others: its function
    // only formats into packet_buffer and returns the length, so the row passes the result to the
    // write callback itself.
    const Case cases[] = {
        { "instance response", [&] { c->callbacks->write(c->user, c->packet_buffer, unsigned(addon_api_format_instance_response(c, 0, 1))); },
          R"({"type":7,"instance":0,"status":1})" },
        { "speed request", [&] { addon_api_request_speed_renegotiation(c, 230400); }, R"({"type":20,"speed":230400})" },
        { "position", [&] { addon_api_set_view_position(c, 1, 0, 5, -3, 4); },
          R"({"type":102,"request_ID":1,"instance":0,"view_UID":5,"position":{"x":-3,"y":4}})" },
        { "size", [&] { addon_api_set_view_size(c, 2, 0, 5, 30, 40); },
          R"({"type":102,"request_ID":2,"instance":0,"view_UID":5,"rect_properties":{"size":{"x":30,"y":40}}})" },
        { "visible", [&] { addon_api_set_view_visible(c, 3, 0, 5, false); },
          R"({"type":102,"request_ID":3,"instance":0,"view_UID":5,"visible":false})" },
        { "border colour alpha 255", [&] { addon_api_set_view_border_color(c, 4, 0, 5, 0xFF000000u); },
          R"({"type":102,"request_ID":4,"instance":0,"view_UID":5,"rect_properties":{"border_color":-16777216}})" },
        { "background colour alpha 1", [&] { addon_api_set_view_background_color(c, 5, 0, 5, 0x01000000u); },
          R"({"type":102,"request_ID":5,"instance":0,"view_UID":5,"rect_properties":{"bg_color":16777216}})" },
        { "background colour alpha 128", [&] { addon_api_set_view_background_color(c, 6, 0, 5, 0x80123456u); },
          R"({"type":102,"request_ID":6,"instance":0,"view_UID":5,"rect_properties":{"bg_color":-2146290602}})" },
        { "text", [&] { addon_api_set_view_text(c, 65535, 0, 5, "1.2 m"); },
          R"({"type":102,"request_ID":65535,"instance":0,"view_UID":5,"text_properties":{"text":"1.2 m"}})" },
        { "create rectangle", [&] { addon_api_request_view_create(c, 7, 0, 1, 0, -2, &rect); },
          R"({"type":101,"request_ID":7,"instance":0,"view_UID":1,"view_type":0,"parent_UID":-2,"touch_enabled":false,"visible":true,"alpha":255,"position":{"x":10,"y":-20},"rect_properties":{"bg_color":-16777216,"border_w":2,"border_color":16777216,"size":{"x":300,"y":40}}})" },
        { "create text", [&] { addon_api_request_view_create(c, 8, 0, 2, 1, 1, &text); },
          R"({"type":101,"request_ID":8,"instance":0,"view_UID":2,"view_type":1,"parent_UID":1,"touch_enabled":true,"visible":false,"alpha":128,"position":{"x":1,"y":2},"text_properties":{"text":"f/2.8","font":1,"size":24,"text_color":-2146290602,"wrap_width":0,"letter_spacing":-1}})" },
        { "create icon", [&] { addon_api_request_view_create(c, 9, 0, 3, 2, 1, &icon); },
          R"({"type":101,"request_ID":9,"instance":0,"view_UID":3,"view_type":2,"parent_UID":1,"touch_enabled":false,"visible":true,"alpha":0,"position":{"x":0,"y":0},"icon_properties":{"resource":3,"height":48}})" },
        { "remove", [&] { addon_api_request_view_remove(c, 10, 0, 3); },
          R"({"type":103,"request_ID":10,"instance":0,"view_UID":3})" },
        { "info request", [&] { addon_api_request_view_info(c, 0, -1); }, R"({"type":104,"instance":0,"view_UID":-1})" },
        { "property toggle on", [&] { addon_api_send_property_change(c, 0, 4, 0, &on); },
          R"({"type":50,"instance":0,"UID":4,"value":true})" },
        { "property toggle: only the low byte", [&] { addon_api_send_property_change(c, 0, 4, 0, &off); },
          R"({"type":50,"instance":0,"UID":4,"value":false})" },
        { "property range", [&] { addon_api_send_property_change(c, 0, 9, 2, &seventyFive); },
          R"({"type":50,"instance":0,"UID":9,"value":75})" },
        { "property direction", [&] { addon_api_send_property_change(c, 1, 2, 4, &direction); },
          R"({"type":50,"instance":1,"UID":2,"value":{"type":0,"direction":3}})" },
        { "property touch", [&] { addon_api_send_property_change(c, 1, 2, 4, &touch); },
          R"({"type":50,"instance":1,"UID":2,"value":{"type":1,"touch":{"x":10,"y":20}}})" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.build();
        EXPECT_EQ(only(), k.packet);
    }
    // The speed request in the second row also leaves its speed in the connection, and none of the
    // later rows may disturb it.
    EXPECT_EQ(c->requested_speed, 230400);
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    // Two values that have no packet: first word 2 under option type 4, and option type 5 as a
    // whole. Nothing at all may be written, not even a packet without its value.
    addon_api_option_value other { { 2, 0, 0 } };
    addon_api_send_property_change(c, 0, 1, 4, &other);
    addon_api_send_property_change(c, 0, 1, 5, &seventyFive);
    EXPECT_TRUE(recorder.written.empty()) << "no format for these";
}

// The whole path is used here, from parsing through dispatch to the write callback. Since the
// fixture has already connected, dispatch() uses that connection and does not open its own.
TEST_F(AddonPackets, HeartbeatAnswerIsTwelveCharacters)
{
    EXPECT_EQ(dispatch(recorder, R"({"type":200})"), 0);
    EXPECT_EQ(only(), "{\"type\":200}");
}

TEST_F(AddonPackets, FailedWritesAreLoggedByEachBuilder)
{
    // The recorder now reports one character less than it was given, which the builders must take
    // as a failed write. It still stores the packets, but only the log matters in this test.
    recorder.writeShortBy = 1;
    ViewDescription d {};
    addon_api_request_view_create(c, 0, 0, 1, 2, -2, &d);
    addon_api_set_view_position(c, 0, 0, 1, 0, 0);
    addon_api_set_view_size(c, 0, 0, 1, 0, 0);
    addon_api_set_view_visible(c, 0, 0, 1, true);
    addon_api_set_view_border_color(c, 0, 0, 1, 0);
    addon_api_set_view_background_color(c, 0, 0, 1, 0);
    addon_api_set_view_text(c, 0, 0, 1, "x");
    addon_api_request_view_remove(c, 0, 0, 1);
    addon_api_request_view_info(c, 0, 1);
    addon_api_request_speed_renegotiation(c, 230400);
    // The exact list proves one line for each call, in the order of the calls, with no extra line
    // from the write itself. The leading 0 is the log level put there by LogLines.
    EXPECT_EQ(log.lines, (std::vector<std::string> {
                             "0 addon_lib: request view create failed\n",
                             "0 addon_lib: set view position failed\n",
                             "0 addon_lib: set view size failed\n",
                             "0 addon_lib: set view visible failed\n",
                             "0 addon_lib: set view border color failed\n",
                             "0 addon_lib: set view background color failed\n",
                             "0 addon_lib: set view text failed\n",
                             "0 addon_lib: request view remove failed\n",
                             "0 addon_lib: request view info failed\n",
                             "0 addon_lib: request speed renegotiation failed\n",
                         }));
}

TEST_F(AddonPackets, LengthRule)
{
    const std::string head = R"({"type":102,"request_ID":1,"instance":0,"view_UID":5,"text_properties":{"text":")";
    // The 3 is for the closing quote and two braces. The head has 80 characters, so room is 4095 -
    // 80 - 3 = 4012.
    const size_t room = 4095 - head.size() - 3;
    addon_api_set_view_text(c, 1, 0, 5, std::string(room, 'a').c_str());
    ASSERT_EQ(recorder.written.size(), 1u);
    EXPECT_EQ(recorder.written[0].size(), 4095u) << "4095 characters are written whole";
    // The last five characters are the end of the text and the three closing ones, which shows
    // that nothing was cut off.
    EXPECT_EQ(recorder.written[0].substr(4090), "aa\"}}");
    recorder.written.clear();

    addon_api_set_view_text(c, 1, 0, 5, std::string(room + 1, 'a').c_str());
    EXPECT_TRUE(recorder.written.empty());
    // One character more makes the packet 4096 long, and a length equal to the buffer's size is
    // already refused. Two lines come out: the length check's own, then the builder's, which sees
    // the refusal as a failure.
    EXPECT_EQ(log.lines, (std::vector<std::string> { "0 addon_lib: Tried to write packet to insufficient buffer. (4096 vs. 4096)\n",
                                                     "0 addon_lib: set view text failed\n" }));
    EXPECT_EQ(c->refused_packets, 1u);

    log.clear();
    // Unescaped, this would be 80 + 2100 + 3 = 2183 characters and would fit. Each quote becomes
    // two characters, so the length is 80 + 4200 + 3 = 4283.
    addon_api_set_view_text(c, 1, 0, 5, std::string(2100, '"').c_str());
    EXPECT_TRUE(recorder.written.empty()) << "the length counts the escaped text";
    EXPECT_EQ(log.lines.at(0), "0 addon_lib: Tried to write packet to insufficient buffer. ("
                                   + std::to_string(head.size() + 4200 + 3) + " vs. 4096)\n");
}

// The texts as an independent JSON reader reads them back out of the packets.
std::vector<std::string> readBack(const std::vector<std::string>& packets)
{
    const testsupport::TestRoot folder { "addontest" };
    const std::string input = folder.folder() + "/in", output = folder.folder() + "/out";
    {
        // The braces around this end the stream's life, so all is flushed to the file before the
        // script gets to read it.
        std::ofstream in(input);
        // One packet a line works because a line feed inside a text is escaped and cannot split a
        // packet.
        for (const std::string& packet : packets)
            in << packet << '\n';
    }
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = testsupport::startPeerScript("addonhost.py", { "texts" }, in, out);
    ::close(in);
    ::close(out);
    // The output is complete only once the script has exited, so it is read after the wait. A
    // script that fails is reported here, and the lines it did write are still returned.
    const int status = testsupport::waitForChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream result(output);
    std::vector<std::string> texts;
    for (std::string line; std::getline(result, line);)
        texts.push_back(line);
    return texts;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: where char is signed, 0xc2 would be negative and the shift would
    // give an index before the table. As it is, 0xc2 gives "c2".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every case goes out twice, as a text change and inside a view creation, so that both builders
// are held to the same escaping. The texts come back from the reader in hex, which keeps line
// feeds and control characters comparable line by line.
TEST_F(AddonPackets, EscapedTextsReadBackUnchanged)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // In the last case each byte that belongs to no valid sequence becomes its own question mark:
    // the truncated e2 82 gives two, and ed a0 80, an encoded surrogate, gives three. The literal
    // is split after \xff because the b that follows would otherwise be read as a further hex
    // digit.
    const Case cases[] = {
        { "quote, backslash, line feed", "a\"b\\c\nd", "a\"b\\c\nd" },
        { "control characters", "\x01\x1f\t\r\b\f", "\x01\x1f\t\r\b\f" },
        { "UTF-8 kept", "5\xc2\xb0 \xe2\x88\x9e \xf0\x9f\x8e\xa5", "5\xc2\xb0 \xe2\x88\x9e \xf0\x9f\x8e\xa5" },
        { "broken UTF-8 replaced", "a\xff" "b\xc3(\xe2\x82 \xed\xa0\x80", "a?b?(?? ???" },
    };
    std::vector<std::string> packets;
    for (const Case& k : cases) {
        addon_api_set_view_text(c, 1, 0, 5, k.text.c_str());
        ViewDescription d {};
        snprintf(d.text.text, sizeof d.text.text, "%s", k.text.c_str());
        addon_api_request_view_create(c, 2, 0, 5, 1, -2, &d);
    }
    EXPECT_EQ(recorder.written[0], R"({"type":102,"request_ID":1,"instance":0,"view_UID":5,"text_properties":{"text":"a\"b\\c\nd"}})");
    EXPECT_NE(recorder.written[2].find(R"("text":"\u0001\u001f\t\r\b\f")"), std::string::npos) << recorder.written[2];
    const std::vector<std::string> texts = readBack(recorder.written);
    // Has to stop the test on a mismatch, since the loop below indexes by this count.
    ASSERT_EQ(texts.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(texts[2 * i], hex(cases[i].expected));
        EXPECT_EQ(texts[2 * i + 1], hex(cases[i].expected));
    }
}

TEST_F(AddonPackets, Readers)
{
    // "f" and "e" have whole values but are written as floating-point numbers, which json-c keeps
    // as a type apart from integers.
    Json packet(R"({"type":8,"i":-7,"f":2.0,"e":1e3,"b":true,"one":1,"s":"text"})");
    int value = 99;
    uint8_t flag = 9;
    const char* text = nullptr;
    EXPECT_EQ(addon_api_get_packet_type(packet.object), 8);
    EXPECT_EQ(addon_api_get_int_param(&value, packet.object, "i"), 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(addon_api_get_bool_param(&flag, packet.object, "b"), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(addon_api_get_string_param(&text, packet.object, "s"), 0);
    EXPECT_STREQ(text, "text");
    EXPECT_TRUE(log.lines.empty());

    // Set to values that no read below could produce, so the later checks show that a failed
    // reader leaves its output alone.
    value = 99;
    flag = 9;
    for (const char* key : { "f", "e", "s", "missing" })
        EXPECT_EQ(addon_api_get_int_param(&value, packet.object, key), -1) << key;
    EXPECT_EQ(addon_api_get_bool_param(&flag, packet.object, "one"), -1) << "1 is no boolean";
    EXPECT_EQ(addon_api_get_string_param(&text, packet.object, "i"), -1);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(flag, 9);
    EXPECT_EQ(log.lines.at(0), "0 addon_api: Failed to find expected param f\n");
    // Four failed integers, one boolean and one string: each failure logs exactly one line.
    EXPECT_EQ(log.lines.size(), 6u);

    log.clear();
    // A number in quotes is not converted. The logged packet has spaces in it because json-c
    // prints the parsed object anew; it is not the text received.
    Json quoted(R"({"type":"8"})");
    EXPECT_EQ(addon_api_get_packet_type(quoted.object), -1);
    EXPECT_EQ(log.lines, std::vector<std::string> { "0 addon_lib: Failed to find packet type: { \"type\": \"8\" }\n" });
}

// n times c, then the tail (built in place: GCC 12 misreads a temporary's concatenation).
std::string run(size_t n, char c, const char* tail = "")
{
    std::string text(n, c);
    text.append(tail);
    return text;
}

// A piece holds up to 4000 characters but gives one up when it would end between a backslash and
// the character it escapes. Joined again, the pieces must equal the input.
TEST(AddonSplitter, PiecesOfAtMost4000WithoutCuttingAnEscape)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<size_t> pieces;
    };
    // Each round adds 3999 + 2 = 4001 characters, 12003 in all. The first piece stops at 3999
    // before the backslash; the quotes then fall inside the next two pieces of 4000, and 12003 -
    // 11999 leaves 4.
    std::string quoteAfterEvery4000;
    for (int i = 0; i < 3; ++i)
        quoteAfterEvery4000.append(run(3999, 'x', "\\\""));
    // An empty text still gives one piece, of length 0, and not an empty list.
    const Case cases[] = {
        { "empty", "", { 0 } },
        { "4000", std::string(4000, 'a'), { 4000 } },
        { "8000", std::string(8000, 'a'), { 4000, 4000 } },
        { "4001 ending in a quote", run(3999, 'a', "\\\""), { 3999, 2 } },
        { "4001 plain", std::string(4001, 'a'), { 4000, 1 } },
        { "a quote after every 4000th", quoteAfterEvery4000, { 3999, 4000, 4000, 4 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        addon_lib_substrings* s = addon_lib_split_substrings(k.text.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->acknowledged, 0);
        std::vector<size_t> sizes;
        std::string joined;
        for (int i = 0; i < s->count; ++i) {
            sizes.push_back(strlen(s->pieces[i]));
            joined += s->pieces[i];
            // The 'x' stands in for an empty piece, where size - 1 would wrap round to a huge
            // index.
            EXPECT_NE(sizes.back() ? s->pieces[i][sizes.back() - 1] : 'x', '\\') << "piece " << i;
        }
        EXPECT_EQ(sizes, k.pieces);
        EXPECT_EQ(joined, k.text);
        addon_lib_free_substrings(s);
    }
}

} // namespace
