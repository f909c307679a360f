/*
 * Pins down the 12-byte layout of a record, how records are cut out of a byte stream, the event
 * names and the text of raised errors. The stream tests write a byte pattern into one end of a
 * local socket pair and compare the records read at the other end with it, so a lost or shifted
 * byte shows. readEvents and RecordReader go through similar tables and differ in what becomes of
 * a trailing part record.
 */
#include "Event.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// "<base name in 20 columns>:<line in 4 columns> <message>": the text of every raised error.
bool isRaisedText(const std::string& text, const std::string& baseName, const std::string& message)
{
    // 26 is 20 name columns, the colon, 4 line columns and a blank. The limit on the base name
    // keeps 20 - size() below from wrapping around: "Event.cpp" has 9 characters and gets 11
    // blanks in front.
    if (text.size() < 26 || baseName.size() > 20)
        return false;
    // Only the shape of the line number is checked, right-aligned digits, so moving code in the
    // raising file breaks no test.
    const std::string line = text.substr(21, 4);
    return text.compare(0, 20, std::string(20 - baseName.size(), ' ') + baseName) == 0 && text[20] == ':' &&
           line.find_first_not_of(" 0123456789") == std::string::npos && line.back() != ' ' && text[25] == ' ' &&
           text.compare(26, std::string::npos, message) == 0;
}

TEST(EventRecord, IsThreeLittleEndianWordsWithoutPadding)
{
    static_assert(offsetof(Notify, id) == 0 && offsetof(Notify, a) == 4 && offsetof(Notify, b) == 8);
    // 314 is 0x13a, stored as 3a 01 00 00; -9 is 0xfffffff7 in two's complement, stored as f7 ff
    // ff ff.
    const Notify record { 314, 7, -9 };
    const unsigned char expected[12] = { 0x3a, 0x01, 0, 0, 7, 0, 0, 0, 0xf7, 0xff, 0xff, 0xff };
    EXPECT_EQ(std::memcmp(&record, expected, sizeof expected), 0);
}

struct SocketPair {
    // -1 marks an end that needs no closing. A test that closes an end itself must set it, or the
    // destructor closes that number a second time.
    int fd[2] { -1, -1 };
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd) {
            if (f >= 0)
                ::close(f);
        }
    }
};

TEST(ReadEvents, CountsWholeRecordsOfOneRead)
{
    struct Case {
        size_t bytes;
        int maxRecords;
        int expected;
    };
    // A trailing part record is dropped; a read never asks for more than maxRecords.
    const Case cases[] = { { 36, 256, 3 }, { 13, 256, 1 }, { 11, 256, 0 }, { 12, 256, 1 }, { 48, 2, 2 } };
    // Each case gets its own pair, because the 48-byte case takes 2 records, 24 bytes, and leaves
    // the rest in the socket.
    for (const Case& c : cases) {
        SocketPair pair;
        std::string bytes(c.bytes, '\0');
        for (size_t i = 0; i < c.bytes; ++i)
            bytes[i] = char(i);
        ASSERT_EQ(::write(pair.fd[0], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        Notify buffer[256] {};
        EXPECT_EQ(readEvents(pair.fd[1], buffer, c.maxRecords), c.expected) << c.bytes << " bytes";
        EXPECT_EQ(std::memcmp(buffer, bytes.data(), size_t(c.expected) * sizeof(Notify)), 0);
    }
}

TEST(RecordReader, CountsWholeRecordsAndKeepsThePartForTheNextRead)
{
    struct Case {
        std::vector<size_t> writes; // bytes per write, each followed by one read
        int maxRecords;
        std::vector<int> expected;
    };
    // A stream may split a record anywhere; a read never takes more than maxRecords.
    const Case cases[] = {
        { { 36 }, 256, { 3 } },
        { { 13, 11 }, 256, { 1, 1 } },
        { { 5, 7 }, 256, { 0, 1 } },
        { { 11, 1, 12 }, 256, { 0, 1, 1 } },
        { { 48 }, 2, { 2 } },
        { { 7, 17 }, 1, { 0, 1 } },
    };
    for (const Case& c : cases) {
        SocketPair pair;
        // One reader serves all writes of a case, since it carries the part record: after 13 bytes
        // it keeps 1, and 11 more complete the second record.
        RecordReader reader;
        std::string sent;
        std::string received;
        for (size_t w = 0; w < c.writes.size(); ++w) {
            std::string bytes(c.writes[w], '\0');
            // The pattern runs on across writes, so a record joined from two of them is checked
            // for byte order too.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = char(sent.size() + i);
            sent += bytes;
            ASSERT_EQ(::write(pair.fd[0], bytes.data(), bytes.size()), ssize_t(bytes.size()));
            Notify buffer[256] {};
            const int count = reader.read(pair.fd[1], buffer, c.maxRecords);
            EXPECT_EQ(count, c.expected[w]) << c.writes[w] << " bytes in write " << w;
            // A count of -1 would become a huge size_t; max turns it into nothing to append.
            received.append(reinterpret_cast<const char*>(buffer), size_t(std::max(count, 0)) * sizeof(Notify));
        }
        EXPECT_EQ(received, sent.substr(0, received.size()));
    }
}

TEST(RecordReader, ClosedPeerGivesMinusOneAndAFailedReadRaises)
{
    SocketPair pair;
    ::close(pair.fd[0]);
    pair.fd[0] = -1;
    Notify buffer[4];
    RecordReader reader;
    // The end of the stream is -1, distinct from 0, which means that no whole record is there yet.
    EXPECT_EQ(reader.read(pair.fd[1], buffer, 4), -1);
    try {
        reader.read(-1, buffer, 4);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(isRaisedText(e.what(), "Event.cpp", "Read error")) << e.what();
    }
}

TEST(EventName, NamesComeFromTheTableAndEveryIdHasSomeText)
{
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = { { 0, "Invalid" },
                  { 1, "Subscribe" },
                  { 2, "Unsubscribe" },
                  { 3, "SubscribeAll" },
                  { 4, "UnsubscribeAll" },
                  { 5, "CalibAllMotor" },
                  { 6, "VarAppLogLevelChanged" },
                  { 7, "VarFocusTargetValueChanged" },
                  { 314, "VarLanguageChanged" },
                  { 1312, "VarAppGuiLogLevelChanged" } };
    for (const auto& c : cases)
        EXPECT_STREQ(eventName(Notify { c.id, 0, 0 }), c.name);
    for (uint32_t id = 0; id < Notify::idCount; ++id) {
        const char* name = eventName(Notify { id, 0, 0 });
        // This has to stop the test before name[0] is read through a null pointer.
        ASSERT_NE(name, nullptr);
        EXPECT_NE(name[0], '\0') << id;
    }
    // Ids from outside the table (a peer's bad record) must not read past it.
    for (uint32_t id : { Notify::idCount, 1400u, 0xffffffffu })
        EXPECT_STREQ(eventName(Notify { id, 0, 0 }), "UnknownEvent");
}

TEST(Post, WithoutAConnectionRaisesAndSendsNothing)
{
    (void)testsupport::TestRoot::process();
    try {
        post(314, 0, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(isRaisedText(e.what(), "Event.cpp", "Trying to post event without server connection")) << e.what();
    }
}

} // namespace
