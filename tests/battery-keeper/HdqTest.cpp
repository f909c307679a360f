// The HDQ link on a pty whose master the test holds as the wire: the characters each HDQ
// byte becomes, the decoding of the gauge's characters, the echo and break-echo skipping,
// and one transfer at a time.

#include "hdq.h"

#include "EventPoll.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encoded(uint8_t byte)
{
    Bytes characters;
    for (int bit = 0; bit < 8; ++bit)
        characters.push_back((byte >> bit) & 1 ? 0xFE : 0xE0);
    return characters;
}

// The gauge's answer: 0xFF for a 1, 0x80 for a 0.
Bytes answer(uint8_t byte)
{
    Bytes characters;
    for (int bit = 0; bit < 8; ++bit)
        characters.push_back((byte >> bit) & 1 ? 0xFF : 0x80);
    return characters;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class HdqWire : public ::testing::Test {
protected:
    HdqWire()
    {
        if (openpty(&master, &keeper, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        termios raw {};
        tcgetattr(keeper, &raw);
        cfmakeraw(&raw);
        tcsetattr(keeper, TCSANOW, &raw);
        link = std::make_unique<Hdq>(&poll, ttyname(keeper));
        link->open();
    }
    ~HdqWire() override
    {
        link.reset();
        ::close(keeper);
        ::close(master);
    }

    // What the link wrote, waiting (bounded) for `count` characters.
    Bytes sent(size_t count)
    {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready { master, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            uint8_t chunk[256];
            const ssize_t n = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }
    // The wire's characters to the link, then the loop until `done` holds (bounded).
    template <typename Done>
    bool reply(const Bytes& characters, Done done)
    {
        if (!characters.empty() && ::write(master, characters.data(), characters.size()) != ssize_t(characters.size()))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            poll.wait(20);
        return done();
    }

    // A register read whose callback counts its calls and keeps the value, once its first
    // command has gone out.
    struct Read {
        int calls { 0 };
        unsigned short value { 0 };
    };
    void startRead(uint8_t reg, Read& read)
    {
        link->startRegisterRead(reg, [&read](unsigned short v) {
            ++read.calls;
            read.value = v;
        });
        EXPECT_EQ(sent(8), encoded(uint8_t(2 * reg)));
    }

    EventPoll poll;
    int master { -1 };
    int keeper { -1 };
    std::unique_ptr<Hdq> link;
};

TEST_F(HdqWire, EachBitIsOneCharacterBitZeroFirst)
{
    testsupport::LogMark log;
    Hdq::RegisterRead transfer(0, {});
    transfer.fd = keeper;
    const std::pair<uint8_t, Bytes> cases[] = {
        { 0x00, Bytes(8, 0xE0) },
        { 0xFF, Bytes(8, 0xFE) },
        { 0x08, { 0xE0, 0xE0, 0xE0, 0xFE, 0xE0, 0xE0, 0xE0, 0xE0 } },
        { 0x41, encoded(0x41) },
    };
    for (const auto& [byte, characters] : cases) {
        transfer.writeByte(byte);
        EXPECT_EQ(sent(8), characters) << int(byte);
    }
    EXPECT_TRUE(log.contains("TX: 0x41 =  65 = A"));
    EXPECT_TRUE(log.contains("TX: 0x08 =   8 = ?"));
}

TEST_F(HdqWire, GaugeCharactersDecodeBitByBit)
{
    struct Case {
        Bytes characters;
        std::optional<uint8_t> value; // none: no byte
        bool warned;
    };
    const Case cases[] = {
        { { 0xFF, 0xFC, 0x80, 0xFB, 0x80, 0x80, 0x80, 0x80 }, 0x03, false },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC }, 0xFF, false },
        { { 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF }, std::nullopt, true },
    };
    for (const Case& c : cases) {
        testsupport::LogMark log;
        Hdq::RegisterRead transfer(0, {});
        transfer.received = c.characters;
        EXPECT_EQ(transfer.decodeByte(0), c.value);
        EXPECT_EQ(log.contains("Invalid bit from battery (too short)"), c.warned);
    }
}

TEST_F(HdqWire, RegisterReadSkipsEchoes)
{
    Read read;
    startRead(22, read);
    // The break's echo alone reaches no transfer.
    ASSERT_TRUE(reply({ 0x00 }, [] { return true; }));
    poll.wait(50);
    ASSERT_NE(link->current(), nullptr);
    EXPECT_TRUE(link->current()->received.empty());
    const Bytes next = encoded(0x2D);
    ASSERT_TRUE(reply(encoded(0x2C) + answer(87), [&] { return link->current() && !link->current()->values.empty(); }));
    EXPECT_TRUE(link->current()->received.empty());
    EXPECT_EQ(sent(8), next);
    ASSERT_TRUE(reply(next + answer(0x01), [&] { return read.calls > 0; }));
    EXPECT_EQ(read.calls, 1);
    EXPECT_EQ(read.value, 87 + 256);
    EXPECT_EQ(link->current(), nullptr);
}

TEST_F(HdqWire, RegisterReadOutOfStepEndsWithoutAValue)
{
    // An earlier transfer's last characters come in front of the break's echo: the first is
    // taken for the echo, the rest shift the read. Either byte of the read may be the one hit.
    // A character below 0x80 in an answer drops the read in the same way, and so do characters
    // after an answer that are no whole repeat of it (the answer may be cut and repeated).
    const Bytes late = answer(0x0B);
    struct Case {
        const char* name;
        Bytes firstByte;
        Bytes secondByte;
    };
    const Case cases[] = {
        { "low byte", Bytes(late.end() - 3, late.end()) + Bytes { 0x00 } + encoded(0x06) + answer(0x96), {} },
        { "high byte", Bytes { 0x00 } + encoded(0x06) + answer(0x96), Bytes { 0xFF, 0x80 } + encoded(0x07) + answer(0x0B) },
        { "invalid bit", Bytes { 0x00 } + encoded(0x06) + Bytes { 0xFF, 0x7F, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80 }, {} },
        { "four characters after the low answer", Bytes { 0x00 } + encoded(0x06) + answer(0x96) + Bytes(4, 0xE0), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        link->startRegisterRead(3, [&](unsigned short) { ++calls; });
        EXPECT_EQ(sent(8), encoded(0x06));
        if (!c.secondByte.empty()) {
            ASSERT_TRUE(reply(c.firstByte, [&] { return link->current() && link->current()->values.size() == 1; }));
            EXPECT_EQ(sent(8), encoded(0x07));
        }
        ASSERT_TRUE(reply(c.secondByte.empty() ? c.firstByte : c.secondByte, [&] { return link->current() == nullptr; }));
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(HdqWire, AByteThatComesTwiceIsReadOnceInEveryShapeOfTheGaugesBits)
{
    // The low byte 0x07 equals the high byte's read command: its copy, in shapes that are the
    // host's own (0xFE, 0xE0), looked like that command's echo and gave 0x0707.
    struct Shapes {
        uint8_t one;
        uint8_t zero;
    };
    const Shapes shapes[] = { { 0xFF, 0x80 }, { 0xFE, 0xE0 }, { 0xFC, 0xFB } };
    for (const Shapes& s : shapes) {
        SCOPED_TRACE(testing::Message() << std::hex << int(s.one) << " " << int(s.zero));
        auto shaped = [&](uint8_t byte) {
            Bytes characters;
            for (int bit = 0; bit < 8; ++bit)
                characters.push_back((byte >> bit) & 1 ? s.one : s.zero);
            return characters;
        };
        int calls = 0;
        unsigned short value = 0;
        link->startRegisterRead(3, [&](unsigned short v) {
            ++calls;
            value = v;
        });
        EXPECT_EQ(sent(8), encoded(0x06));
        ASSERT_TRUE(reply(Bytes { 0x00 } + encoded(0x06) + shaped(0x07) + shaped(0x07),
                          [&] { return link->current() && link->current()->values.size() == 1; }));
        EXPECT_EQ(sent(8), encoded(0x07));
        ASSERT_TRUE(reply(encoded(0x07) + shaped(0x0B) + shaped(0x0B), [&] { return link->current() == nullptr; }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(value, 0x0B07);
    }
}

TEST_F(HdqWire, AnAnswerFollowedByWhatCouldBeAnotherGivesNoValue)
{
    // Register 4: low byte 0x09, which is also the high byte's read command, high byte 0x30.
    // What the gauge sends after each command's echo, in one write or in several; the value
    // is 0x3009 or none, never another command's byte.
    struct Shapes {
        uint8_t one;
        uint8_t zero;
    };
    const Shapes shapes[] = { { 0xFF, 0x80 }, { 0xFE, 0xE0 }, { 0xFC, 0xFB } };
    struct Answer {
        uint8_t byte;
        bool cut; // its first 5 characters only
    };
    using Write = std::vector<Answer>;
    constexpr Answer low { 0x09, false }, high { 0x30, false }, lowCut { 0x09, true }, highCut { 0x30, true };
    struct Case {
        const char* name;
        Write afterLowEcho;
        std::vector<Write> afterHighEcho;
        bool whole;
    };
    const Case cases[] = {
        { "plain", { low }, { { high } }, true },
        { "each answer twice", { low, low }, { { high, high } }, true },
        { "the high answer's repeat written apart", { low }, { { high }, { high } }, true },
        { "the low repeat after the high echo", { low }, { { low, high } }, false },
        { "the low repeat after the high echo, the high answer apart", { low }, { { low }, { high } }, false },
        { "the high answer, then the low repeat", { low }, { { high }, { low } }, false },
        { "cut low answer repeated", { lowCut, lowCut }, {}, false },
        { "cut high answer repeated", { low }, { { highCut, highCut } }, false },
        { "cut high answer and the low repeat", { low }, { { highCut, low } }, false },
    };
    for (const Shapes& s : shapes) {
        const auto characters = [&](const Write& write) {
            Bytes out;
            for (const Answer& a : write) {
                for (int bit = 0; bit < (a.cut ? 5 : 8); ++bit)
                    out.push_back((a.byte >> bit) & 1 ? s.one : s.zero);
            }
            return out;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " in " << std::hex << int(s.one) << " " << int(s.zero));
            Read read;
            startRead(4, read);
            ASSERT_TRUE(reply(Bytes { 0x00 } + encoded(0x08) + characters(c.afterLowEcho), [&] {
                return link->current() == nullptr || link->current()->values.size() == 1;
            }));
            if (!c.afterHighEcho.empty()) {
                EXPECT_EQ(sent(8), encoded(0x09));
                // A later write comes once the link has read the one before, within its quiet time.
                for (size_t i = 0; i < c.afterHighEcho.size(); ++i) {
                    const Bytes write = (i == 0 ? encoded(0x09) : Bytes {}) + characters(c.afterHighEcho[i]);
                    const bool last = i + 1 == c.afterHighEcho.size();
                    ASSERT_TRUE(reply(write, [&] {
                        return link->current() == nullptr || (!last && link->current()->received.size() >= 16);
                    }));
                }
            }
            EXPECT_EQ(link->current(), nullptr);
            EXPECT_EQ(read.calls, c.whole ? 1 : 0);
            if (c.whole) {
                EXPECT_EQ(read.value, 0x3009);
            }
        }
    }
}

TEST_F(HdqWire, NewTransferReplacesAWaitingOne)
{
    int first = 0;
    int second = 0;
    unsigned short value = 0;
    link->startRegisterRead(4, [&](unsigned short) { ++first; });
    EXPECT_EQ(sent(8), encoded(0x08));
    link->startRegisterRead(3, [&](unsigned short v) {
        ++second;
        value = v;
    });
    EXPECT_EQ(sent(8), encoded(0x06));
    ASSERT_TRUE(reply(Bytes { 0x00 } + encoded(0x06) + answer(0x96), [&] { return link->current()->values.size() == 1; }));
    EXPECT_EQ(sent(8), encoded(0x07));
    ASSERT_TRUE(reply(encoded(0x07) + answer(0x0B), [&] { return second > 0; }));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(value, 2966);
    // With no transfer, what comes is dropped.
    ASSERT_TRUE(reply(answer(0xFF), [] { return true; }));
    poll.wait(50);
    EXPECT_EQ(link->current(), nullptr);
}

} // namespace
