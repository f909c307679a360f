// The receiving half of the wire without sockets: records reassembled whatever the reads
// deliver, and the PARAMS stream decoded whatever the records cut.

#include "RecordStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Params = std::map<std::string, std::string>;

// Records as the FastCGI 1.0 layout gives them, written out here by hand.
std::string record(uint8_t type, const std::string& content, uint8_t padding = 0, uint16_t id = 1)
{
    // Eight header bytes: version 1, type, request id and content length with the high byte first,
    // padding length, and a zero. A content of 3000 bytes gives 0x0B 0xB8; with two length bytes,
    // content must stay within 65535.
    std::string r { char(1), char(type), char(id >> 8), char(id & 0xff), char(content.size() >> 8),
                    char(content.size() & 0xff), char(padding), char(0) };
    // Padding is 0xEE rather than zeros, so padding taken for content or for the next header
    // changes what the tests see.
    return r + content + std::string(padding, '\xee');
}

std::string length(size_t n)
{
    // The top bit of the first byte marks the four-byte form, so 127 is the largest length one
    // byte can carry; 300 becomes 0x80 0x00 0x01 0x2C.
    if (n < 128)
        return std::string(1, char(n));
    return { char(0x80 | (n >> 24)), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff) };
}

std::string pair(const std::string& name, const std::string& value)
{
    return length(name.size()) + length(value.size()) + name + value;
}

struct Seen {
    uint8_t type;
    std::string content;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> readAll(fastcgi::RecordReader& reader)
{
    std::vector<Seen> seen;
    fastcgi::RecordReader::Record r;
    // Stops at the first record that is not yet whole; its bytes stay in the reader, so a later
    // append and readAll go on from there.
    while (reader.next(r))
        seen.push_back({ r.header.type, std::string(r.content) });
    return seen;
}

// The first content is given with its size because it starts with a zero byte, where a plain
// literal would end. The records take 16, 28, 8, 3015, 8 and 263 bytes, 3338 in all; the last is a
// bare header with the largest padding one byte can state.
const std::string stream = record(1, std::string("\0\1\1\0\0\0\0\0", 8)) + record(4, pair("SCRIPT_NAME", "/x"), 5)
                           + record(4, "") + record(5, std::string(3000, 'b'), 7) + record(5, "")
                           + record(2, "", 255);
// Records without content count too: an empty one ends the PARAMS or STDIN stream, so a reader
// that skipped it would lose that end.
const std::vector<Seen> expected = {
    { 1, std::string("\0\1\1\0\0\0\0\0", 8) }, { 4, pair("SCRIPT_NAME", "/x") }, { 4, "" },
    { 5, std::string(3000, 'b') },           { 5, "" },                        { 2, "" },
};

TEST(FcgiRecordReader, RecordsAreTheSameWhereverTheStreamIsCut)
{
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        fastcgi::RecordReader reader;
        reader.append(stream.data(), cut);
        std::vector<Seen> seen = readAll(reader);
        reader.append(stream.data() + cut, stream.size() - cut);
        for (Seen& s : readAll(reader))
            seen.push_back(s);
        ASSERT_EQ(seen, expected) << "cut at " << cut;
        // The stream ends in 255 bytes of padding, so nothing left means that padding is consumed
        // with its record.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(FcgiRecordReader, ByteByByteOnlyWholeRecordsComeOutAndOnlyOneRecordIsHeld)
{
    fastcgi::RecordReader reader;
    std::vector<Seen> seen;
    size_t largest = 0;
    for (const char c : stream) {
        reader.append(&c, 1);
        for (Seen& s : readAll(reader))
            seen.push_back(s);
        largest = std::max(largest, reader.buffered());
    }
    EXPECT_EQ(seen, expected);
    // The size is taken after whole records have been read out. The largest is 8 + 3000 + 7 = 3015
    // bytes, and its last byte releases it, so at most 3014 may remain.
    EXPECT_LT(largest, 8 + 3000 + 7u);
}

TEST(FcgiRecordReader, TheHeaderIsSeenBeforeItsContentHasArrived)
{
    fastcgi::RecordReader reader;
    // Nine bytes are the whole header and the first of 60000 content bytes; the first append, of
    // seven, stops one short of a header.
    const std::string announced = record(11, std::string(60000, 'x')).substr(0, 9);
    RecordHeader header;
    reader.append(announced.data(), 7);
    EXPECT_FALSE(reader.peekHeader(header));
    reader.append(announced.data() + 7, 2);
    ASSERT_TRUE(reader.peekHeader(header));
    EXPECT_EQ(header.type, 11);
    EXPECT_EQ(header.contentLength(), 60000);
    fastcgi::RecordReader::Record r;
    EXPECT_FALSE(reader.next(r));
}

struct ParamCase {
    const char* name;
    std::string content;
    Params params;
    bool cutShort = false; // a pair is left incomplete at the end of the stream
};

TEST(FcgiParamDecoder, PairsOfOneRecord)
{
    const std::string name127(127, 'n');
    const std::string name128(128, 'm');
    // Inputs with zero bytes carry an explicit size, or the literal would be cut there. The
    // literal before "C12" is split because its characters would otherwise be read as more hex
    // digits.
    const std::vector<ParamCase> cases = {
        { "one-byte lengths", pair("A", "B") + pair("CC", ""), { { "A", "B" }, { "CC", "" } } },
        { "a length of 127 takes one byte", "\x7f\x01" + name127 + "v", { { name127, "v" } } },
        { "a length of 128 takes four", std::string("\x80\x00\x00\x80\x01", 5) + name128 + "v", { { name128, "v" } } },
        { "0x80 0x00 0x01 0x00 is 256", std::string("\x01\x80\x00\x01\x00", 5) + "N" + std::string(256, 'v'),
          { { "N", std::string(256, 'v') } } },
        { "a name sent twice keeps the last value", pair("A", "1") + pair("B", "2") + pair("A", "3"),
          { { "A", "3" }, { "B", "2" } } },
        { "an empty name with a value", pair("", "V"), { { "", "V" } } },
        { "both lengths 0 end the record", pair("A", "B") + std::string(2, '\0') + pair("C", "D"), { { "A", "B" } } },
        { "a last pair running past the end", pair("A", "B") + "\x01\x05" "C12", { { "A", "B" } }, true },
        { "a four-byte length cut short", pair("A", "B") + "\x01\x80\x00", { { "A", "B" } }, true },
        { "values hold any byte", pair("Z", std::string("\0\r\n\xff", 4)), { { "Z", std::string("\0\r\n\xff", 4) } } },
    };
    for (const ParamCase& c : cases) {
        fastcgi::ParamDecoder decoder(64 * 1024);
        Params params;
        // A pair left incomplete is no error here, since the next record may bring its rest; only
        // finish() tells that it never came.
        EXPECT_EQ(decoder.take(c.content, params), fastcgi::ParamDecoder::Result::Ok) << c.name;
        EXPECT_EQ(params, c.params) << c.name;
        EXPECT_EQ(decoder.finish(), c.cutShort) << c.name;
    }
}

TEST(FcgiParamDecoder, APairCutByTheEndOfARecordIsJoinedWithTheNext)
{
    const std::string content = pair("SCRIPT_NAME", "/api/v1/all.cgi") + pair("LONG", std::string(300, 'l'))
                                + pair(std::string(200, 'k'), "v") + pair("", "");
    const Params whole = { { "SCRIPT_NAME", "/api/v1/all.cgi" },
                           { "LONG", std::string(300, 'l') },
                           { std::string(200, 'k'), "v" } };
    for (size_t first = 0; first < content.size(); ++first) {
        // Equal cuts leave the middle record empty, and a cut at the end leaves the last one
        // empty. Of the 545 bytes, a first cut at 100 is tried with second cuts at 100, 322 and
        // 545.
        for (size_t second : { first, (first + content.size()) / 2, content.size() }) {
            fastcgi::ParamDecoder decoder(64 * 1024);
            Params params;
            decoder.take(content.substr(0, first), params);
            decoder.take(content.substr(first, second - first), params);
            decoder.take(content.substr(second), params);
            ASSERT_EQ(params, whole) << "cuts at " << first << " and " << second;
            EXPECT_FALSE(decoder.finish());
        }
    }
}

TEST(FcgiParamDecoder, AZeroPairEndsOnlyItsOwnRecord)
{
    fastcgi::ParamDecoder decoder(1024);
    Params params;
    // If decoding went on after the zero pair, the "ga" of "garbage" would announce a name of 103
    // bytes and a value of 97, and the next record would be swallowed as their text.
    decoder.take(pair("A", "B") + std::string(2, '\0') + "garbage", params);
    decoder.take(pair("C", "D"), params);
    EXPECT_EQ(params, (Params { { "A", "B" }, { "C", "D" } }));
}

TEST(FcgiParamDecoder, AStreamOverTheLimitIsRefused)
{
    using Result = fastcgi::ParamDecoder::Result;
    {
        // By what arrives, record after record.
        fastcgi::ParamDecoder decoder(1000);
        Params params;
        EXPECT_EQ(decoder.take(pair("A", std::string(600, 'a')), params), Result::Ok);
        // Each pair takes 1 + 4 + 1 + 600 = 606 bytes, so the second brings the stream to 1212.
        EXPECT_EQ(decoder.take(pair("B", std::string(600, 'b')), params), Result::TooLarge);
    }
    {
        // By what a pair announces, before its bytes come: 0xFF clears to 0x7FFFFFFF.
        fastcgi::ParamDecoder decoder(1000);
        Params params;
        EXPECT_EQ(decoder.take(std::string("\x01\xff\xff\xff\xff", 5), params), Result::TooLarge);
    }
    {
        // Each request starts from nothing.
        fastcgi::ParamDecoder decoder(1000);
        Params params;
        EXPECT_EQ(decoder.take(pair("A", std::string(900, 'a')), params), Result::Ok);
        // Without the reset the second stream would bring the count to 1812, over the limit of
        // 1000.
        decoder.reset();
        EXPECT_EQ(decoder.take(pair("A", std::string(900, 'a')), params), Result::Ok);
        EXPECT_EQ(decoder.received(), 906u); // 1 + 4 length bytes, 1 + 900 bytes
    }
}

} // namespace
