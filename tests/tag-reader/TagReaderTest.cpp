// The real tag-reader in a test root, the bus peer playing the bus master and its chips:
// what it reads and publishes from rings and the modem, how it reports bad data once, the
// camera run and the suspension of the bus, the ring writes as the chip's bytes show them,
// the print revision of the internal chip, and the connector's bad messages.

#include "TagReaderWorld.h"

#include "TestRoot.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

namespace tagtest {
namespace {

using namespace gen;

constexpr const char* metricFocus = R"({"kind":"focus","type":1,"close":450})";
constexpr const char* iris = R"({"kind":"iris","open":1400,"end":16000,"flags":1,"name":"T1.4"})";
constexpr const char* customFocus =
    R"({"kind":"custom","axis":1,"start":0.0,"points":[[20000,0.5],[40000,1.0]],"end":4.0,"flags":64,"name":"cst"})";
constexpr const char* emptyCustom = R"({"kind":"empty-custom"})";
// The eight modem lines after the type letter.
constexpr const char* modemLines = "rev2 serial7 4 3.3V 5V 7 8";
constexpr const char* internalThreeLines = "intern\n58246-13-90\nA\n";

std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
template <size_t N>
std::string text(const char (&field)[N])
{
    return text(field, N);
}

class TagReaderTest : public TagReaderWorld {
protected:
    // The (K+n)th knob search start of the log, counted from the peer's count K.
    int knobStartsBefore(const std::string& line)
    {
        const std::string log = program->log();
        const size_t end = log.find(line);
        int n = 0;
        for (size_t at = log.find("Start 1wire search at Knob"); at < end;
             at = log.find("Start 1wire search at Knob", at + 1))
            ++n;
        return n;
    }
};

// ---- Detection ---------------------------------------------------------------------------

TEST_F(TagReaderTest, SignedMetricFocusRingIsPublished)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    EXPECT_TRUE(eventually([&] { return text(gui.PreMarkedRingString).rfind("A: ", 0) == 0; }))
        << text(gui.PreMarkedRingString);
    EXPECT_EQ(persistent.KnobAssignment, Axis::Focus);
    EXPECT_EQ(planner.RingProgrammingExportPossible, 0);
    EXPECT_EQ(planner.RingProgrammingImportPossible, 0);
    EXPECT_EQ(deviceState.OneWireRingCorrupted, 0);
}

TEST_F(TagReaderTest, SignedIrisRingIsPublished)
{
    startProgram();
    attachRing(iris);
    ASSERT_TRUE(eventually([&] { return persistent.KnobAssignment == Axis::Iris; })) << program->log();
    EXPECT_EQ(dynamic.PreMarkedIrisOpen, 1400);
    EXPECT_EQ(dynamic.PreMarkedIrisEnd, 16000);
    EXPECT_TRUE(eventually([&] { return text(gui.PreMarkedRingString).rfind("A: ", 0) == 0; }));
}

TEST_F(TagReaderTest, CustomRingFillsTheRingTable)
{
    startProgram();
    attachRing(customFocus);
    ASSERT_TRUE(eventually([&] { return planner.RingTableValueListSize == 4; })) << program->log();
    EXPECT_EQ(planner.RingTableValueList[1].EncoderValue, 20000);
    EXPECT_EQ(planner.RingTableValueList[2].EncoderValue, 40000);
    EXPECT_TRUE(eventually([&] { return planner.RingProgrammingImportPossible != 0; }));
    EXPECT_EQ(planner.RingProgrammingExportPossible, 1);
}

TEST_F(TagReaderTest, RingIsClearedOnlyAtTheSecondMissedKnobSearch)
{
    // Safe mode keeps a removed ring published.
    persistent.PreMarkedRingSafeMode = 0;
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    // Searches up to this count listed the ring; the next knob searches miss it.
    const int listed = bus->knobSearches();
    bus->command(std::string("detach ") + ringChip);
    ASSERT_TRUE(logs("Removed knob ring with 1Wire chip"));
    EXPECT_EQ(knobStartsBefore("Removed knob ring with 1Wire chip"), listed + 2);
    EXPECT_TRUE(eventually([&] { return text(gui.PreMarkedRingString).empty(); }));
    EXPECT_EQ(text(mem<MemServiceMode>().ServiceMode1WireRingLabel), "-");
}

TEST_F(TagReaderTest, SafeModeKeepsARemovedRingPublished)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    bus->command(std::string("detach ") + ringChip);
    ASSERT_TRUE(logs("Removed knob ring with 1Wire chip"));
    bus->awaitSearches(2);
    EXPECT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
    EXPECT_FALSE(text(gui.PreMarkedRingString).empty());
}

TEST_F(TagReaderTest, TwoSlavesOnTheKnobBranchCountAsAMiss)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    const int listedAlone = bus->knobSearches();
    bus->command("attach knob 2d-000000000a02 0x2d0000000000a002 00");
    ASSERT_TRUE(logs("Removed knob ring with 1Wire chip"));
    EXPECT_EQ(knobStartsBefore("Removed knob ring with 1Wire chip"), listedAlone + 2);
}

TEST_F(TagReaderTest, BranchesAlternateAndRingProgrammingSearchesTheKnobOnly)
{
    startProgram();
    bus->awaitSearches(6);
    // The first modem search is followed by the print check.
    const std::string log = program->log();
    const size_t firstModem = log.find("Start 1wire search at Modem");
    ASSERT_NE(firstModem, std::string::npos);
    EXPECT_NE(log.find("Print contains 0 lines, retrying....", firstModem), std::string::npos) << log;
    EXPECT_EQ(log.find("Print contains"), log.find("Print contains", firstModem));
    const int knob = bus->knobSearches();
    const int modem = bus->modemSearches();
    EXPECT_LE(std::abs(knob - modem), 1) << "knob " << knob << " modem " << modem;

    set(planner.RingProgrammingActive, VarRingProgrammingActiveChanged, 1);
    bus->awaitSearches(2);
    const int modemAtStart = bus->modemSearches();
    bus->awaitSearches(4);
    EXPECT_EQ(bus->modemSearches(), modemAtStart);
}

// ---- Bad ring data -----------------------------------------------------------------------

struct BadRing {
    const char* name;
    const char* recipe;
    const char* flags;
    const char* text;
};

void PrintTo(const BadRing& ring, std::ostream* out) { *out << ring.name; }

class BadRingTest : public TagReaderTest, public testing::WithParamInterface<BadRing> {};

// Reported in the language of the unit, German here.
TEST_P(BadRingTest, IsReportedOnceAndSkippedUntilRemoved)
{
    persistent.Language = gen::Language::German;
    startProgram();
    attachRing(GetParam().recipe, GetParam().flags);
    ASSERT_TRUE(eventually([&] { return gui.LastCommandResult == CommandResult::Failure; })) << program->log();
    EXPECT_EQ(text(gui.LastCommandResultText), std::string("Ring am Rad nicht übernommen:\n") + GetParam().text);
    // The failure is published before the giving-up line is logged.
    EXPECT_TRUE(eventually([&] { return countInLog("Giving up to read from 1Wire") >= 1; }));
    EXPECT_EQ(countInLog("Giving up to read from 1Wire"), 1);
    // Skipped from now on: no further read.
    bus->awaitSearches(4);
    EXPECT_EQ(countInLog("Failure during reading from ring's 1wire"), 5) << program->log();

    bus->command(std::string("detach ") + ringChip);
    ASSERT_TRUE(logs("Removed knob ring with 1Wire chip"));
    attachRing(metricFocus);
    EXPECT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    EXPECT_EQ(deviceState.OneWireRingCorrupted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, BadRingTest,
    testing::Values(BadRing { "CrcWithoutSignature", metricFocus, "--crc-without-signature", "Prüfsummenfehler" },
                    BadRing { "UpperCaseIdSigned", metricFocus, "--upper-case-id", "Die Signatur des Rings ist ungültig" },
                    BadRing { "SignedTypeFive", R"({"kind":"raw","type":5,"data":"0102"})", "",
                              "Ring wird von diesem Gerät nicht unterstützt" },
                    BadRing { "CustomPointsOutOfOrder",
                              R"({"kind":"custom","axis":1,"start":0.0,"points":[[40000,1.0],[20000,0.5]],"end":4.0,"flags":64,"name":"bck"})",
                              "", "Die Punkte des eigenen Rings sind nicht in Reihenfolge" },
                    BadRing { "CustomNanStart",
                              R"({"kind":"custom","axis":1,"start":"nan","points":[[20000,0.5]],"end":4.0,"flags":64,"name":"nan"})",
                              "", "Der eigene Ring enthält einen Wert, der keine endliche Zahl ist" },
                    BadRing { "CustomFourPoints",
                              R"({"kind":"custom","axis":1,"start":0.0,"points":[[10000,0.2],[20000,0.5],[30000,1.0],[40000,2.0]],"end":4.0,"flags":64,"name":"4pt"})",
                              "", "Der eigene Ring enthält mehr als die 3 Punkte, die eine Ringtabelle fasst" },
                    BadRing { "CustomAxisNine",
                              R"({"kind":"custom","axis":9,"start":0.0,"points":[[20000,0.5]],"end":4.0,"flags":64,"name":"ax9"})",
                              "", "Der Ring ist für eine Achse, die dieses Gerät nicht hat" }),
    [](const testing::TestParamInfo<BadRing>& info) { return std::string(info.param.name); });

// A given-up ring and a failed-read count belong to their chip: another ring put on the knob at
// once, before any search found it empty, is read, and another modem starts counting at zero.
TEST_F(TagReaderTest, AnotherChipInPlaceOfAFailedOneIsReadAfresh)
{
    startProgram();
    attachRing(metricFocus, "--crc-without-signature");
    ASSERT_TRUE(eventually([&] { return countInLog("Giving up to read from 1Wire") == 1; })) << program->log();
    bus->command(std::string("detach ") + ringChip);
    bus->command(std::string("ring knob 2d-000000000a02 0x2d0000000000a002 ") + metricFocus);
    EXPECT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();

    attachInternal(internalThreeLines);
    ASSERT_TRUE(logs("Intern found"));
    const std::string first = "Failure during reading from modem's 1wire, retry 4 more times";
    attachModem(std::string("A ") + modemLines, "--crc-high-first");
    ASSERT_TRUE(eventually([&] { return countInLog(first) == 1; })) << program->log();
    bus->command(std::string("detach ") + modemChip);
    bus->command(std::string("modem 2d-000000000b02 0x2d0000000000b002 A ") + modemLines + " --crc-high-first");
    ASSERT_TRUE(eventually([&] { return deviceState.OneWireModemCorrupted != 0; })) << program->log();
    EXPECT_EQ(countInLog(first), 2) << program->log();
    EXPECT_EQ(countInLog("Failure during reading from modem's 1wire, retry 0 more times"), 1) << program->log();
}

TEST_F(TagReaderTest, TamperedRingImageFailsItsCheck)
{
    startProgram();
    std::string bytes = ringImage({ "ring-eeprom", root().folder() + "/w1-keys/private.pem", ringId, metricFocus });
    // The close-focus word, changed after signing: the CRC no longer holds.
    bytes.replace(2 * 68, 2, "ff");
    bus->command(std::string("attach knob ") + ringChip + " " + ringId + " " + bytes);
    ASSERT_TRUE(eventually([&] { return gui.LastCommandResult == CommandResult::Failure; })) << program->log();
    EXPECT_EQ(text(gui.LastCommandResultText), "Knob ring not taken:\nChecksum error");
}

TEST_F(TagReaderTest, ChipLargerThanAnyOnTheBusIsAFailedRead)
{
    startProgram();
    bus->command(std::string("attach knob ") + ringChip + " " + ringId + " " + std::string(2 * 9000, 'a'));
    ASSERT_TRUE(eventually([&] { return gui.LastCommandResult == CommandResult::Failure; })) << program->log();
    EXPECT_EQ(text(gui.LastCommandResultText), "Knob ring not taken:\nCould not read the ring");
}

TEST_F(TagReaderTest, InternalChipTextIsTakenOnlyOnTheModemBranchInItsLineForm)
{
    startProgram();
    bus->command(std::string("attach knob ") + ringChip + " " + ringId + " " + hexOf(internalThreeLines));
    bus->command(std::string("attach modem ") + internalChip + " 0x2d0000000000c001 " + hexOf("internal\nA\n"));
    ASSERT_TRUE(eventually([&] { return countInLog("is no internal chip, left alone") >= 2; })) << program->log();
    bus->awaitSearches(4);
    // Neither reached a reader, and the print check found no chip to take a revision from.
    EXPECT_EQ(countInLog("Failure during reading"), 0) << program->log();
    EXPECT_EQ(countInLog("Intern found"), 0);
    EXPECT_EQ(eeprom(internalChip), hexOf("internal\nA\n"));
}

// ---- Modem -------------------------------------------------------------------------------

struct ModemCase {
    const char* letter;
    ModemType type;
};

void PrintTo(const ModemCase& modem, std::ostream* out) { *out << modem.letter; }

class ModemTest : public TagReaderTest, public testing::WithParamInterface<ModemCase> {};

TEST_P(ModemTest, TypeAndRadioSettingsFollowTheLetter)
{
    persistent.RadioModuleList[0] = { 7, RadioRegion::Europe };
    persistent.RadioModuleList[1] = { 9, RadioRegion::USA };
    dynamic.RadioChannel = 3;
    dynamic.RadioRegion = RadioRegion::Japan;
    startProgram();
    attachInternal(internalThreeLines);
    attachModem(std::string(GetParam().letter) + " " + modemLines);
    if (GetParam().type == ModemType::Unknown) {
        ASSERT_TRUE(logs("Unknown device name found"));
        EXPECT_EQ(statics.ModemType, ModemType::Unknown);
        EXPECT_EQ(dynamic.RadioChannel, 3);
        EXPECT_EQ(dynamic.RadioRegion, RadioRegion::Japan);
        return;
    }
    ASSERT_TRUE(eventually([&] { return statics.ModemType == GetParam().type; })) << program->log();
    const RadioStruct& stored = persistent.RadioModuleList[unsigned(GetParam().type) - 1];
    EXPECT_EQ(dynamic.RadioChannel, stored.Channel);
    EXPECT_EQ(dynamic.RadioRegion, stored.Region);
    EXPECT_EQ(statics.OnewireModemConnected, 1);
}

INSTANTIATE_TEST_SUITE_P(Letters, ModemTest,
                         testing::Values(ModemCase { "A", ModemType::Telx }, ModemCase { "C", ModemType::Dune },
                                         ModemCase { "D", ModemType::Dune }, ModemCase { "E", ModemType::Unknown }),
                         [](const testing::TestParamInfo<ModemCase>& info) { return std::string(info.param.letter); });

TEST_F(TagReaderTest, ModemCrcStoredHighByteFirstFails)
{
    startProgram();
    attachInternal(internalThreeLines);
    attachModem(std::string("A ") + modemLines, "--crc-high-first");
    ASSERT_TRUE(eventually([&] { return deviceState.OneWireModemCorrupted != 0; })) << program->log();
    EXPECT_GE(countInLog("CRC from modem-1wire is not correct"), 5);
    EXPECT_EQ(statics.ModemType, ModemType::Unknown);
}

TEST_F(TagReaderTest, SlaveCountOtherThanTwoDisconnectsTheModem)
{
    startProgram();
    attachInternal(internalThreeLines);
    attachModem(std::string("A ") + modemLines);
    ASSERT_TRUE(eventually([&] { return statics.ModemType == ModemType::Telx; })) << program->log();
    bus->command(std::string("detach ") + internalChip);
    ASSERT_TRUE(eventually([&] { return statics.ModemType == ModemType::Unknown; })) << program->log();
    EXPECT_TRUE(eventually([&] { return statics.OnewireModemConnected == 0; }));
    EXPECT_TRUE(logs("Disconnecting Modem"));
}

// A slave count that can't be read once is no search result: the modem stays; a branch whose
// count can't be read twice in a row holds nothing known.
TEST_F(TagReaderTest, AnUnreadableSlaveCountKeepsTheModemUntilItFailsTwiceInARow)
{
    startProgram();
    attachInternal(internalThreeLines);
    attachModem(std::string("A ") + modemLines);
    ASSERT_TRUE(eventually([&] { return statics.ModemType == ModemType::Telx; })) << program->log();
    // One search of each branch.
    bus->command("garble 2");
    bus->awaitSearches(4);
    EXPECT_EQ(statics.ModemType, ModemType::Telx);
    EXPECT_EQ(statics.OnewireModemConnected, 1);
    EXPECT_EQ(countInLog("Disconnecting Modem"), 0) << program->log();
    // Two of each.
    bus->command("garble 4");
    EXPECT_TRUE(eventually([&] { return statics.ModemType == ModemType::Unknown; })) << program->log();
    EXPECT_TRUE(logs("Disconnecting Modem"));
    EXPECT_TRUE(eventually([&] { return statics.ModemType == ModemType::Telx; })) << "read again once the count is" << program->log();
}

// On the knob branch a count that can't be read is a search without the ring: the ring stays
// through one and goes at the second in a row, as at its second miss.
TEST_F(TagReaderTest, AnUnreadableSlaveCountDropsTheRingAtTheSecondInARow)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    // One search of each branch.
    bus->command("garble 2");
    bus->awaitSearches(4);
    EXPECT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
    EXPECT_EQ(countInLog("Removed knob ring with 1Wire chip"), 0) << program->log();
    // Two of each.
    bus->command("garble 4");
    EXPECT_TRUE(logs("Removed knob ring with 1Wire chip")) << program->log();
    EXPECT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << "read again once the count is"
                                                                             << program->log();
}

// ---- Camera run and auto-detection -------------------------------------------------------

TEST_F(TagReaderTest, RingReadWhileRecordingIsIgnored)
{
    set(camera.CamState, VarCamStateChanged, CameraState::Run);
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(logs("Found knob ring with 1Wire chip"));
    bus->awaitSearches(4);
    EXPECT_EQ(dynamic.PreMarkedRingMeter, 0.0f);
    EXPECT_EQ(text(gui.PreMarkedRingString), "") << program->log();
}

TEST_F(TagReaderTest, RingRemovedDuringTheRunIsClearedAtStandby)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    set(camera.CamState, VarCamStateChanged, CameraState::Run);
    ASSERT_TRUE(logs("Camera State: Run"));
    bus->command(std::string("detach ") + ringChip);
    ASSERT_TRUE(logs("Removed knob ring with 1Wire chip"));
    bus->awaitSearches(2);
    EXPECT_FALSE(text(gui.PreMarkedRingString).empty());
    set(camera.CamState, VarCamStateChanged, CameraState::Standby);
    EXPECT_TRUE(eventually([&] { return text(gui.PreMarkedRingString).empty(); })) << program->log();
}

TEST_F(TagReaderTest, AutoDetectionOffClearsTheRing)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    set(persistent.PreMarkedRingAutoDet, VarPreMarkedRingAutoDetChanged, 0);
    EXPECT_TRUE(eventually([&] { return text(gui.PreMarkedRingString).empty(); })) << program->log();
}

// ---- Suspension --------------------------------------------------------------------------

TEST_F(TagReaderTest, SuspendReleasesTheSwitchLineAndStopsSearching)
{
    startProgram();
    EXPECT_NE(bus->command("switch"), "released");
    set(dynamic.SuspendRadioKeeper, VarSuspendRadioKeeperChanged, 1);
    ASSERT_TRUE(eventually([&] { return bus->command("switch") == "released"; })) << program->log();
    // A search asked for before the release may still arrive; none after the loop saw it.
    const int passes = countInLog("Suspend = true");
    ASSERT_TRUE(eventually([&] { return countInLog("Suspend = true") > passes; }));
    const int searches = bus->totalSearches();
    ASSERT_TRUE(eventually([&] { return countInLog("Suspend = true") > passes + 5; }));
    EXPECT_EQ(bus->totalSearches(), searches);

    set(dynamic.SuspendRadioKeeper, VarSuspendRadioKeeperChanged, 0);
    bus->awaitSearches(2);
    EXPECT_NE(bus->command("switch"), "released");
    EXPECT_EQ(testsupport::readFile(root().path("/dev/gpiochip7/11.log")).substr(0, 2), "1\n");
}

// ---- Ring writing ------------------------------------------------------------------------

class RingWriteTest : public TagReaderTest {
protected:
    // A ring file in the ring folder of the data partition, chosen in the file browser.
    void chooseRingFile(const std::string& recipe, const std::string& folder = "/home/root/RINGS")
    {
        std::filesystem::create_directories(root().path(folder));
        const std::string hex = ringImage({ "image", recipe });
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        testsupport::writeFile(root().path(folder + "/chosen.rng"), bytes);
        setText(gui.FileBrowserSelectionPath, VarFileBrowserSelectionPathChanged, root().path(folder));
        setText(gui.FileBrowserSelectionName, VarFileBrowserSelectionNameChanged, "chosen.rng");
    }
    std::string decodedImage() { return bus->decodeImage(ringChip); }

    void startWrite() { set(planner.RingFileUploadStart, VarRingFileUploadStartChanged, 1); }

    // A metric focus table of three points as the wizard leaves it, the middle one at 30000.
    void storeFocusTable()
    {
        planner.RingProgrammingAxis = Axis::Focus;
        planner.RingProgrammingUnit = LenUnit::Meter;
        const int positions[] = { 0, 30000, 65535 };
        const float values[] = { 0.0f, 0.5f, 4.0f };
        for (int i = 0; i < 3; ++i) {
            planner.RingTableValueList[i].EncoderValue = positions[i];
            planner.RingTableValueList[i].InterpolEngravedVal = values[i];
        }
        planner.RingTableValueListSize = 3;
    }
    // After a write the modem branch is searched again: a modem attached now is found.
    void expectModemFound()
    {
        attachModem(std::string("A ") + modemLines);
        EXPECT_TRUE(eventually([&] { return statics.ModemType == ModemType::Telx; })) << program->log();
    }
    bool finished()
    {
        return eventually([&] {
            return gui.LastCommandResult == CommandResult::Success || gui.LastCommandResult == CommandResult::Failure;
        });
    }
};

TEST_F(RingWriteTest, PremarkedRingFileIsConvertedAndWrittenAfterTheFactoryImage)
{
    startProgram();
    attachRing(emptyCustom);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << program->log();
    const std::string before = eeprom(ringChip);
    chooseRingFile(metricFocus);
    startWrite();
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Success) << program->log();
    EXPECT_EQ(planner.RingProgrammingDone, 1);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
    // Signature and factory image (64 + 10 bytes) untouched, the extension behind them.
    const std::string after = eeprom(ringChip);
    EXPECT_EQ(after.substr(0, 2 * 74), before.substr(0, 2 * 74));
    const std::string decoded = decodedImage();
    EXPECT_NE(decoded.find("\"customFlag\": 1"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"axis\": 1"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"customCrcOk\": true"), std::string::npos) << decoded;
    EXPECT_TRUE(logs("Successfully stored custom ring file to onewire memory"));
    expectModemFound();
}

TEST_F(RingWriteTest, FactoryRingOfTypeOneIsRefused)
{
    startProgram();
    attachRing(metricFocus);
    ASSERT_TRUE(eventually([&] { return dynamic.PreMarkedRingMeter == 0.45f; })) << program->log();
    const std::string before = eeprom(ringChip);
    chooseRingFile(metricFocus);
    startWrite();
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Could not write to custom ring, please retry.");
    EXPECT_TRUE(logs("Attached lumo ring is not a custom ring"));
    EXPECT_EQ(eeprom(ringChip), before);
}

TEST_F(RingWriteTest, ClearingWritesTheEmptyExtension)
{
    startProgram();
    attachRing(customFocus);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingImportPossible != 0; })) << program->log();
    const std::string before = eeprom(ringChip);
    set(planner.CustomRingClear, VarCustomRingClearChanged, 1);
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Success) << program->log();
    const std::string after = eeprom(ringChip);
    EXPECT_EQ(after.substr(0, 2 * 74), before.substr(0, 2 * 74));
    EXPECT_EQ(after.substr(2 * 74, 2 * 19), std::string(2 * 19, '0'));
    EXPECT_EQ(planner.RingProgrammingImportPossible, 0);
    EXPECT_TRUE(logs("Successfully deleted custom ring"));
    expectModemFound();
}

TEST_F(RingWriteTest, FileOutsideTheRingFoldersIsRefused)
{
    startProgram();
    attachRing(emptyCustom);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << program->log();
    const std::string before = eeprom(ringChip);
    chooseRingFile(metricFocus, "/tmp/elsewhere");
    startWrite();
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);
    EXPECT_TRUE(logs("Ring file not valid: "));
    EXPECT_EQ(eeprom(ringChip), before);
}

TEST_F(RingWriteTest, RingThatNeverShowsUpEndsAfterFiveAttempts)
{
    startProgram();
    chooseRingFile(metricFocus);
    startWrite();
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);
    EXPECT_EQ(countInLog("Could not detect onewire for writing"), 1);
}

TEST_F(RingWriteTest, RingTableIsUploadedToTheAttachedCustomRing)
{
    startProgram();
    attachRing(emptyCustom);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << program->log();
    storeFocusTable();
    set(planner.RingProgrammingUploadStart, VarRingProgrammingUploadStartChanged, 1);
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Success) << program->log();
    const std::string decoded = decodedImage();
    EXPECT_NE(decoded.find("\"points\": [[30000, 0.5]]"), std::string::npos) << decoded;
    EXPECT_TRUE(eventually([&] { return planner.RingProgrammingUploadStart == 0; }));
}

// The wizard makes the knob the only branch and asks for the upload while the modem's branch is
// searched (its report held back, so the search lasts): the ring's chip is not listed then, and
// the upload waits for the knob's search.
TEST_F(RingWriteTest, RingTableAskedForDuringTheModemSearchWaitsForTheKnobSearch)
{
    startProgram();
    attachRing(emptyCustom);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << program->log();
    storeFocusTable();
    bus->command("withhold 1000");
    ASSERT_TRUE(eventually([&] { return bus->command("switch") == "0"; })) << program->log();
    set(planner.RingProgrammingActive, VarRingProgrammingActiveChanged, 1);
    set(planner.RingProgrammingUploadStart, VarRingProgrammingUploadStartChanged, 1);
    bus->command("withhold 0");
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Success) << program->log();
    EXPECT_NE(decodedImage().find("\"points\": [[30000, 0.5]]"), std::string::npos);
}

TEST_F(RingWriteTest, RingTableWithoutAnAxisFailsAndWritesNothing)
{
    startProgram();
    attachRing(emptyCustom);
    ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << program->log();
    const std::string before = eeprom(ringChip);
    planner.RingProgrammingAxis = Axis::Off;
    planner.RingTableValueListSize = 3;
    set(planner.RingProgrammingUploadStart, VarRingProgrammingUploadStartChanged, 1);
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);
    EXPECT_TRUE(logs("Ring table not valid: "));
    EXPECT_EQ(eeprom(ringChip), before);
    EXPECT_TRUE(program->running());
}

TEST_F(RingWriteTest, RingTableUploadWithoutACustomRingWritesNothing)
{
    startProgram();
    planner.RingProgrammingAxis = Axis::Focus;
    planner.RingTableValueListSize = 3;
    set(planner.RingProgrammingUploadStart, VarRingProgrammingUploadStartChanged, 1);
    ASSERT_TRUE(finished()) << program->log();
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);
    EXPECT_TRUE(program->running());
}

// ---- Print revision ----------------------------------------------------------------------

TEST_F(TagReaderTest, ThreeLinePrintIsRewrittenWithTheProductRevision)
{
    setText(statics.ProductRevision, VarProductRevisionChanged, "1.1");
    attachInternal(internalThreeLines);
    startProgram();
    ASSERT_TRUE(eventually([&] { return text(statics.PrintRevision) == "1.1"; })) << program->log();
    const std::string hex = eeprom(internalChip);
    EXPECT_EQ(hex.substr(0, 2 * 22), hexOf("intern\n58246-13-90\nA\n1.1\n").substr(0, 2 * 22));
    EXPECT_EQ(hex.substr(0, 2 * 26), hexOf("intern\n58246-13-90\nA\n1.1\n"));
}

TEST_F(TagReaderTest, TwoLinePrintIsRetriedThenTakenAsOnePointZero)
{
    attachInternal("intern\n58246-13-90\n");
    startProgram();
    ASSERT_TRUE(eventually([&] { return text(statics.PrintRevision) == "1.0"; })) << program->log();
    EXPECT_EQ(countInLog("Print contains 2 lines, retrying...."), 1);
    EXPECT_GE(bus->modemSearches(), 11);
}

// ---- Connector ---------------------------------------------------------------------------

TEST_F(TagReaderTest, EleventhUnexpectedMessageDisablesOneWire)
{
    startProgram();
    for (int i = 0; i < 10; ++i)
        bus->command("message 9");
    ASSERT_TRUE(eventually([&] { return countInLog("Unexpected 1Wire message type (9) received") == 10; }));
    EXPECT_EQ(deviceState.OneWireFailed, 0);
    EXPECT_TRUE(program->running());
    bus->command("message 9");
    EXPECT_TRUE(eventually([&] { return deviceState.OneWireFailed != 0; })) << program->log();
    EXPECT_EQ(program->wait(), 1);
    EXPECT_EQ(countInLog("Disabling 1Wire permanently"), 1);
    program.reset();
}

TEST_F(TagReaderTest, ForeignConnectorMessagesChangeNothing)
{
    startProgram();
    for (int i = 0; i < 20; ++i)
        bus->command("message 9 1 1");
    bus->awaitSearches(2);
    EXPECT_EQ(countInLog("Unexpected"), 0) << program->log();
    EXPECT_EQ(deviceState.OneWireFailed, 0);
    EXPECT_TRUE(program->running());
}

TEST_F(TagReaderTest, WithheldSearchReportTimesOutAndTheNextSearchFollows)
{
    startProgram();
    bus->command("withhold 1");
    bus->awaitSearches(1);
    ASSERT_TRUE(logs("was never reported done")) << program->log();
    bus->awaitSearches(2);
    EXPECT_EQ(deviceState.OneWireFailed, 0);
}

// A bus master that fails search after search, in each way it can: a line when it begins and
// one with the count when it ends, not one a search; the searches go on meanwhile.
TEST_F(TagReaderTest, ABusMasterFailingEverySearchWritesABoundedLog)
{
    struct Case {
        const char* what;
        const char* command; // for the next N searches
        int searches;
        const char* line;
    };
    const Case cases[] = {
        { "slave count no number", "garble", 8, "Can't convert 1wire slave count. Setting slave count to 0" },
        { "search ends lost", "withhold", 3, "1Wire search was never reported done, going on" },
    };
    startProgram();
    bus->awaitSearches(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = countInLog(c.line);
        bus->command(std::string(c.command) + " " + std::to_string(c.searches));
        // The failing searches and two good ones after them.
        bus->awaitSearches(c.searches + 2);
        ASSERT_TRUE(eventually([&] { return countInLog(c.line) > before; })) << program->log();
        EXPECT_LE(countInLog(c.line) - before, 2) << program->log();
        EXPECT_TRUE(eventually([&] { return countInLog(std::string(c.line) + " (") > 0; })) << program->log();
        EXPECT_EQ(deviceState.OneWireFailed, 0);
    }
    EXPECT_TRUE(program->running());
}

TEST_F(TagReaderTest, UnhandledSubscribedEventIsWarned)
{
    startProgram();
    post(int(VarServiceMode1WireInitInternalChanged), 0, 0);
    EXPECT_TRUE(logs("Unhandled Event: VarServiceMode1WireInitInternalChanged")) << program->log();
    EXPECT_EQ(stopProgram(), 0);
}

} // namespace
} // namespace tagtest
