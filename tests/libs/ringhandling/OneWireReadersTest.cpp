// The EEPROM contents of rings and the radio modem as the peer signs them with this run's key,
// read as the 1-Wire manager reads them, with the keys at the device's paths under the root.

#include "Crc.h"
#include "Host.h"
#include "ModemData.h"
#include "OneWireError.h"
#include "RingContent.h"
#include "RingTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace ringtest;

namespace {

constexpr const char* ringKey = "/etc/keys/premarked-keys/premarked-pub.pem";
constexpr const char* modemKey = "/etc/keys/modem-keys/modem-pub.pem";
constexpr uint64_t chipId = 0x2D00000A1B2C3D4Eull;

struct Outcome {
    std::string text;
    bool isError { false };
    bool oneWire { false };
};

Outcome outcome(const std::function<void()>& action)
{
    try {
        action();
    } catch (const OneWireError& e) {
        return { e.what(), e.isError(), true };
    } catch (const std::exception& e) {
        return { e.what(), false, false };
    }
    return { "(nothing thrown)" };
}

RingContent readRing(const std::string& content, uint64_t id = chipId)
{
    std::istringstream in(content);
    RingContent ring;
    ring.readEeprom(in, id);
    return ring;
}

ModemData readModem(const std::string& content, uint64_t id = chipId)
{
    std::istringstream in(content);
    ModemData modem;
    modem.read(in, id);
    return modem;
}

const json focusRecipe = { { "kind", "focus" }, { "type", 1 }, { "close", 450 }, { "signDate", 2514 } };
const std::vector<std::string> modemLines = { "C", "Radio", "rev 4", "12", "3.3V", "5.0V", "868", "21" };

class OneWireReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        installPublicKey(ringKey);
        installPublicKey(modemKey);
    }
};

} // namespace

TEST_F(OneWireReaders, SignedRingsRead)
{
    const RingContent focus = readRing(peerRingEeprom(chipId, focusRecipe));
    EXPECT_TRUE(focus.isFocus());
    EXPECT_EQ(focus.closeFocus(), 0.45f);
    EXPECT_EQ(focus.label(false), "0.45m");

    // A factory ring with its signing date in the data; the id's leading zeros are signed too.
    const json dated = { { "kind", "raw" }, { "type", 2 }, { "data", "2c01ce09" } };
    const RingContent imperial = readRing(peerRingEeprom(0x42, dated), 0x42);
    EXPECT_EQ(imperial.label(false), "2'6");
    EXPECT_EQ(imperial.signingDate(), 2510);

    // A custom ring carries its extension after the signed image.
    const json custom = { { "kind", "custom" }, { "axis", 2 }, { "start", 1000.0 },
                          { "points", { { 30000, 5000.0 } } }, { "end", 9000.0 }, { "flags", 0x41 },
                          { "name", "Iris" }, { "signDate", 2514 } };
    const RingContent iris = readRing(peerRingEeprom(chipId, custom));
    EXPECT_TRUE(iris.isCustomIris());
    ASSERT_EQ(iris.pointCount(), 1u);
    EXPECT_EQ(iris.point(0).position, 30000);
    EXPECT_EQ(iris.label(false), "Iris");
}

TEST_F(OneWireReaders, RingsThatDoNotCheckOut)
{
    struct Case {
        const char* what;
        std::function<std::string()> content;
        uint64_t id;
        const char* text;
        bool isError;
    };
    const json typeFive = { { "kind", "raw" }, { "type", 5 }, { "data", "c201" }, { "signDate", 2514 } };
    const Case cases[] = {
        { "image CRC without the signature",
          [] { return peerRingEeprom(chipId, focusRecipe, { "--crc-without-signature" }); }, chipId,
          "CRC is not correct", false },
        { "id signed in upper case", [] { return peerRingEeprom(chipId, focusRecipe, { "--upper-case-id" }); }, chipId,
          "Error during verification", true },
        { "another chip's id", [] { return peerRingEeprom(chipId, focusRecipe); }, chipId + 1,
          "Error during verification", true },
        { "signed type 5", [&] { return peerRingEeprom(chipId, typeFive); }, chipId,
          "Ring is not supported by this software package.", true },
        { "no whole signature", [] { return peerRingEeprom(chipId, focusRecipe).substr(0, 63); }, chipId,
          "Couldn't read correctly from 1Wire", true },
        { "image cut short", [] { return peerRingEeprom(chipId, focusRecipe).substr(0, 70); }, chipId,
          "Couldn't read correctly from 1Wire", true },
    };
    for (const Case& c : cases) {
        const std::string content = c.content();
        const Outcome result = outcome([&] { readRing(content, c.id); });
        EXPECT_TRUE(result.oneWire) << c.what;
        EXPECT_EQ(result.text, c.text) << c.what;
        EXPECT_EQ(result.isError, c.isError) << c.what;
    }

    // A changed data byte with the CRC made to fit again: only the signature catches it.
    std::string forged = peerRingEeprom(chipId, focusRecipe);
    forged[68] = char(0xC3);
    uint16_t crc = 0;
    crc16(crc, forged.data(), 72);
    forged[72] = char(crc & 0xFF);
    forged[73] = char(crc >> 8);
    EXPECT_EQ(outcome([&] { readRing(forged); }).text, "Error during verification");
}

TEST_F(OneWireReaders, KeysThatCannotCheck)
{
    const std::string content = peerRingEeprom(chipId, focusRecipe);
    const std::string keyFile = host::path(ringKey);
    struct Case {
        const char* what;
        std::function<void()> placeKey;
        const char* logged;
    };
    const Case cases[] = {
        { "no key file", [&] { fs::remove(keyFile); }, "Could not open public license key." },
        { "not a PEM key", [&] { std::ofstream(keyFile, std::ios::trunc) << "no key here\n"; },
          "Could not read public license key." },
        { "a key of another size",
          [&] { fs::copy_file(makeKeyPair("wide", 1024).publicKey, keyFile, fs::copy_options::overwrite_existing); },
          "Public license key does not fit a signature of 64 bytes." },
    };
    for (const Case& c : cases) {
        c.placeKey();
        const Outcome result = outcome([&] { readRing(content); });
        EXPECT_EQ(result.text, "Error during verification") << c.what;
        EXPECT_TRUE(result.isError) << c.what;
        EXPECT_NE(clientLog().find(c.logged), std::string::npos) << c.what << ": the inner message is logged";
    }
}

TEST_F(OneWireReaders, ModemsRead)
{
    const std::string content = peerModemEeprom(chipId, modemLines);
    ASSERT_EQ(content.size(), 62u + 64u + 2u);
    const ModemData modem = readModem(content);
    EXPECT_EQ(modem.typeCode, "C");
    EXPECT_EQ(modem.lineText2, "Radio");
    EXPECT_EQ(modem.lineText3, "rev 4");
    EXPECT_EQ(modem.lineInt4, 12);
    EXPECT_EQ(modem.lineFloat5, 3.3f);
    EXPECT_EQ(modem.lineFloat6, 5.0f);
    EXPECT_EQ(modem.lineInt7, 868);
    EXPECT_EQ(modem.lineInt8, 21);

    // The reader starts from the beginning whatever the stream had been through.
    std::istringstream used(content);
    used.seekg(0, std::ios::end);
    used.get();
    ModemData again;
    again.read(used, chipId);
    EXPECT_EQ(again.lineInt7, 868);
}

TEST_F(OneWireReaders, ModemsThatDoNotCheckOut)
{
    const std::string good = peerModemEeprom(chipId, modemLines);
    // The signature comes from this run's key, so the CRC is new every run; a CRC whose two
    // bytes are equal reads the same in both orders, so the text is varied until they differ.
    std::vector<std::string> crcLines = modemLines;
    std::string highFirst = peerModemEeprom(chipId, crcLines, { "--crc-high-first" });
    for (int variant = 0; highFirst[highFirst.size() - 1] == highFirst[highFirst.size() - 2] && variant < 8; ++variant) {
        crcLines[2] = "rev " + std::to_string(5 + variant);
        highFirst = peerModemEeprom(chipId, crcLines, { "--crc-high-first" });
    }
    ASSERT_NE(highFirst[highFirst.size() - 1], highFirst[highFirst.size() - 2]);
    Outcome result = outcome([&] { readModem(highFirst); });
    EXPECT_EQ(result.text, "CRC from modem-1wire is not correct");
    EXPECT_FALSE(result.isError);

    result = outcome([&] { readModem(good, chipId ^ 1); });
    EXPECT_EQ(result.text, "Error during verification");
    EXPECT_TRUE(result.isError);

    // Line 4 is no number: the conversion fails, not the 1-Wire read, and nothing is taken.
    std::vector<std::string> lines = modemLines;
    lines[3] = "x12";
    std::istringstream in(peerModemEeprom(chipId, lines));
    ModemData modem;
    modem.typeCode = "kept";
    result = outcome([&] { modem.read(in, chipId); });
    EXPECT_FALSE(result.oneWire) << result.text;
    EXPECT_NE(result.text.find("not a number"), std::string::npos) << result.text;
    EXPECT_EQ(modem.typeCode, "kept");

    // Too short for the text area and the CRC, down to nothing.
    for (size_t length = 0; length < 64; ++length) {
        result = outcome([&] { readModem(good.substr(0, length)); });
        EXPECT_EQ(result.text, "Couldn't read correctly from 1Wire") << length << " bytes";
        EXPECT_TRUE(result.isError);
    }
}

TEST_F(OneWireReaders, ModemSignatureCoversTheTypeLetter)
{
    // The type letter changed and the CRC made to fit: the signature catches it.
    std::string forged = peerModemEeprom(chipId, modemLines);
    forged[0] = 'A';
    uint16_t crc = 0;
    crc16(crc, forged.data(), forged.size() - 2);
    forged[forged.size() - 2] = char(crc >> 8);
    forged[forged.size() - 1] = char(crc & 0xFF);
    EXPECT_EQ(outcome([&] { readModem(forged); }).text, "Error during verification");
}
