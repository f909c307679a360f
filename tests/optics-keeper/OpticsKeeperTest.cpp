// optics-keeper as a process: the real program with the real broker and settings manager, lens
// files written by the independent peer into the lens folders of the test root, this process
// playing the GUI, the camera link and the motors through the blocks and the broker.

#include "Calculations.h"
#include "OpticsKeeperApp.h"
#include "OpticsKeeperWorld.h"
#include "SharedText.h"
#include "TestProgram.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAreArray;

namespace oktest {
namespace {

constexpr float infinityValue = 4294967296.0f;

// A 50 mm lens: both focus scales, an iris scale closing to CL and a zoom scale.
json metricScale()
{
    return scale(1,
                 { bound(4000), entry("0.45", 0xF7, 5000), entry(" 1 ", 0xF6, 20000), entry("3", 0xF3, 40000),
                   { { "tag", 0xF9 }, { "abs", 58000 } }, bound(60000) },
                 { { "kind", 0 }, { "limits", { 4000, 60000 } } });
}
json feetScale()
{
    return scale(2,
                 { bound(4000), entry("1'6\"", 0xF7, 5000), entry("11\"", 0xF6, 12000), entry("9'6\"", 0xF6, 20000),
                   entry("10", 0xF6, 40000), { { "tag", 0xF9 }, { "abs", 58000 } }, bound(60000) },
                 { { "kind", 0 }, { "limits", { 4000, 60000 } } });
}
json irisScale()
{
    return scale(3,
                 { bound(1000), entry("2.5", 0xF7, 2000), entry("4.5", 0xF6, 9000), entry("22", 0xF6, 27000),
                   { { "tag", 0xFB }, { "abs", 29000 } }, bound(30000) },
                 { { "kind", 2 }, { "limits", { 1000, 30000 } }, { "increasing", false } });
}
json zoomScale(bool reversed)
{
    const char* low = reversed ? "290" : "24";
    const char* high = reversed ? "24" : "290";
    return scale(5,
                 { bound(200), entry(low, 0xF6, 300), entry("70", 0xF6, 30000), entry(high, 0xF6, 63000),
                   bound(64000) },
                 { { "kind", 1 }, { "limits", { 300, 63000 } }, { "increasing", !reversed } });
}
json fourTableLens(bool reversedZoom = false)
{
    return lensFile({ description("KOVA Prime 50 mm", "KOVA", 50, "SN-1234"), metricScale(), feetScale(), irisScale(),
                      zoomScale(reversedZoom) });
}

std::string withoutTab(const std::string& name)
{
    return name.substr(0, name.size() - 4);
}

// One table against the peer's reading of its record.
void expectTable(const gen::LensTable& table, const json& record, int kind)
{
    SCOPED_TRACE(record.dump());
    const json& entries = record["entries"];
    ASSERT_TRUE(table.TableActive);
    ASSERT_GE(table.LensTableValueListSize, int(entries.size()));
    const auto limits = record["limits"];
    EXPECT_EQ(table.LensTableMinInterpolPos, std::min(int(limits[0]), int(limits[1])));
    EXPECT_EQ(table.LensTableLowerBound, int(entries.front()["abs"]));
    EXPECT_EQ(table.LensTableUpperBound, int(entries.back()["abs"]));
    EXPECT_EQ(bool(table.LensTableMotorAtLeftSide), bool(record["motor_left"]));
    for (size_t i = 0; i < entries.size(); ++i) {
        const json& e = entries[i];
        const gen::ScaleValues& v = table.LensTableValueList[i];
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(v.EncoderValue, int(e["abs"]));
        const uint32_t value = e.value("value", 0u);
        EXPECT_EQ(v.EngravedValue, float(value));
        EXPECT_EQ(v.TableEntryFlags, (e["L"] ? 1 : 0) | (e["V"] ? 2 : 0) | (e["C"] ? 4 : 0));
        std::string primary = e["text"];
        std::string secondary;
        if (!e.contains("special")) {
            if (kind == 1 && primary.find('\'') != std::string::npos) {
                secondary = primary.substr(primary.find('\'') + 1);
                primary.resize(primary.find('\''));
            } else if (kind == 1 && primary.find('"') != std::string::npos) {
                secondary = primary;
                primary = "0";
            }
            const auto trim = [](std::string s) {
                const auto out = [](char c) { return c == ' ' || c == '\'' || c == '"'; };
                while (!s.empty() && out(s.back()))
                    s.pop_back();
                while (!s.empty() && out(s.front()))
                    s.erase(0, 1);
                return s;
            };
            primary = trim(primary);
            secondary = trim(secondary);
        }
        EXPECT_EQ(text(v.PrimaryEngravedValueAsString), primary);
        EXPECT_EQ(text(v.SecondaryEngravedValueAsString), secondary);
        if (kind <= 1 && !e.contains("special") && value != 0) {
            EXPECT_FLOAT_EQ(v.InterpolEngravedVal, 1.0f / float(value));
        }
    }
}

class Program : public OpticsKeeperWorld {};

TEST_F(Program, AnUnknownOptionPrintsTheUsageWithTheArgumentsAndEndsBeforeOpeningAnything)
{
    // No broker connection is made: the world's broker would otherwise see a client.
    testsupport::ProgramCommand command = testsupport::programCommand(OPTICS_KEEPER_BINARY, { "-x", "lens" });
    std::string line;
    for (const std::string& word : command.argv)
        line += "'" + word + "' ";
    FILE* pipe = popen((line + "2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string name = command.argv[command.argv.size() - 3];
    EXPECT_EQ(output, "Usage: " + name + " [-r]\n" + name + " -x lens \n");
}

TEST_F(Program, TheSubscriptionsAreTheLensManagersInTheirOrder)
{
    const uint32_t expected[] = { 120,  121,  861,  863,  865,  867,  869,  889,  890,  909,  910,  911,  922,  923,
                                  924,  1199, 1200, 1192, 1193, 1194, 1196, 1201, 1202, 1203, 1204, 1213, 1214, 1215,
                                  1216, 1221, 1222, 1223, 1224, 1225, 1226, 1229, 1230, 197,  199,  201,  7,    8,
                                  9,    1255, 1256, 1257, 1267, 1270, 1279, 1281, 1282, 136,  140,  148,  149,  79,
                                  80,   81,   82,   83,   871,  126,  127,  128,  129,  1045, 27,   28,   652,  653,
                                  657,  658 };
    EXPECT_THAT(opticsKeeperEvents(), ElementsAreArray(expected));
}

TEST_F(Program, RemovesTheInternalLensFolderContentOnceAtStartWithR)
{
    writeLens(internalFolder(), "Old", fourTableLens());
    writeLens(defaultsFolder(), "Factory", fourTableLens());
    startProgram({ "-r" });
    EXPECT_TRUE(fs::exists(internalFolder()));
    EXPECT_TRUE(fs::is_empty(internalFolder()));
    EXPECT_TRUE(fs::exists(defaultsFolder() + "Factory.tab"));
    // Later files stay.
    writeLens(internalFolder(), "New", fourTableLens());
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "New.tab");
    settle();
    EXPECT_TRUE(fs::exists(internalFolder() + "New.tab"));
    EXPECT_TRUE(lens.LensTableFocusMeter.TableActive);
}

TEST_F(Program, AnEventNobodyHandlesGivesOneWarningAndABrowserEventNone)
{
    startProgram();
    testsupport::LogMark log(program->logFile());
    post(gen::VarFileBrowserDirectoryChanged, 0, 0);
    post(gen::VarFileBrowserFilterChanged, 0, 0);
    settle();
    EXPECT_EQ(log.count("Unhandled event"), 1) << log.text();
    EXPECT_EQ(log.count("Unhandled event VarFileBrowserDirectoryChanged"), 1) << log.text();
}

// ---- Lens files ------------------------------------------------------------------------------

class LensFiles : public OpticsKeeperWorld {};

TEST_F(LensFiles, ActivatingAFourTableFileFillsTheTablesAsThePeerReadsThem)
{
    const std::string file = writeLens(internalFolder(), "Prime 50", fourTableLens());
    const json decoded = decode(file)["chunks"][0]["records"];
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    const std::vector<uint32_t> ids = settle();
    for (const uint32_t id : { 126u, 127u, 128u, 129u, 130u, 79u, 80u, 81u })
        EXPECT_GE(count(ids, id), 1) << id;

    expectTable(lens.LensTableFocusMeter, decoded[1], 0);
    expectTable(lens.LensTableFocusImperial, decoded[2], 1);
    expectTable(lens.LensTableIris, decoded[3], 2);
    expectTable(lens.LensTableZoom, decoded[4], 3);
    EXPECT_EQ(text(lens.LensTableFocusMeter.LensTableValueList[4].PrimaryEngravedValueAsString), "\u221e");
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueList[4].EngravedValue, infinityValue);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueList[4].InterpolEngravedVal, 0.0f);
    // The stop before CL bounds the iris travel.
    EXPECT_EQ(text(lens.LensTableIris.LensTableValueList[4].PrimaryEngravedValueAsString), "CL");
    EXPECT_EQ(lens.LensTableIris.LensTableMaxInterpolPos, 27000 + 136);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableMaxInterpolPos, 60000);
    EXPECT_EQ(lens.LensZoomMinValue, 24.0f);
    EXPECT_EQ(lens.LensZoomMaxValue, 290.0f);

    const gen::LensDescTable& d = lens.LensTableDescription;
    EXPECT_TRUE(d.TableActive);
    EXPECT_EQ(d.FocalLength, 50);
    EXPECT_EQ(mem<gen::MemDynamic>().FocalLength, 50000);
    EXPECT_EQ(text(d.LensText), "KOVA Prime 50 mm");
    EXPECT_EQ(text(d.LensBrandName), "KOVA");
    EXPECT_EQ(text(d.SerialNumber), "SN-1234");
    // The recently used list names the file.
    EXPECT_EQ(text(mem<gen::MemSemiPersistent>().MruLensFileList[0].FileName).find("Prime 50.tab") != std::string::npos,
              true);
}

// A recent entry with a scale class ("Lens:Class.tab") names the lens file: it stays in the recent
// list and the favourites shown from it, and goes when the file goes.
TEST_F(LensFiles, ARecentLensWithItsScaleClassStaysWhileItsFileIsThere)
{
    // Class B stretches both focus scales by a twentieth: they stay within 16 bits, so the lens loads.
    json recipe = fourTableLens();
    recipe["chunks"].push_back({ { "type", 2 },
                                 { "classes", json::array({ json::array({ "A", 0.0 }), json::array({ "B", 0.05 }) }) } });
    recipe["chunks"].push_back({ { "type", 4 }, { "offsets", { 20, 24 } } });
    const std::string file = writeLens(internalFolder(), "Classes", recipe);
    startProgram();
    set(gui.FileBrowserType, gen::VarFileBrowserTypeChanged, gen::FileBrowserType::LensFiles, true);
    settle();
    gen::MemSemiPersistent& semi = mem<gen::MemSemiPersistent>();
    setText(lens.ScaleClassName, gen::VarScaleClassNameChanged, "B");
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Classes.tab");
    settle();
    settle();
    ASSERT_EQ(semi.MruLensFileListSize, 1) << program->log();
    EXPECT_EQ(text(semi.MruLensFileList[0].FileName), "Classes:B.tab");
    ASSERT_EQ(gui.FileBrowserFavouriteListSize, 1);
    EXPECT_EQ(text(gui.FileBrowserFavouriteList[0].FileName), "Classes:B.tab");

    std::filesystem::remove(file);
    settle();
    settle();
    EXPECT_EQ(semi.MruLensFileListSize, 0) << program->log();
    EXPECT_EQ(gui.FileBrowserFavouriteListSize, 0);
}

TEST_F(LensFiles, ActivationLogsASummaryPerTableAndWholeTablesOnlyAtADebugLevel)
{
    // A metric focus scale of n marks between its bounds.
    const auto lensOf = [](int n) {
        std::vector<json> entries { bound(4000) };
        for (int i = 0; i < n; ++i)
            entries.push_back(entry(std::to_string(i + 1), 0xF6, 5000 + 200 * i));
        entries.push_back(bound(60000));
        return lensFile({ description("KOVA Prime 50 mm", "KOVA", 50, "SN-1234"),
                          scale(1, entries, { { "kind", 0 }, { "limits", { 4000, 60000 } } }) });
    };
    writeLens(internalFolder(), "Small", lensOf(3));
    writeLens(internalFolder(), "Large", lensOf(240));
    writeLens(internalFolder(), "Debug", lensOf(3));
    startProgram();
    const auto activate = [&](const std::string& name) {
        testsupport::LogMark log(program->logFile());
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name);
        settle();
        return log.text();
    };
    const auto records = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::string small = activate("Small.tab");
    const std::string large = activate("Large.tab");
    EXPECT_EQ(records(large), records(small)) << small << large;
    EXPECT_NE(large.find("Processing table Focus Metric: 242 entries, bounds 4000..60000"), std::string::npos) << large;
    EXPECT_NE(large.find("Processing description: KOVA Prime 50 mm, serial number SN-1234"), std::string::npos) << large;
    EXPECT_EQ(large.find("SCALE TABLE DUMP"), std::string::npos) << large;

    // At a debug level the whole table follows its summary.
    mem<gen::MemApp>().AppOpticsKeeperLogLevel = gen::LogLevel::DebugLight;
    const std::string debug = activate("Debug.tab");
    EXPECT_NE(debug.find("SCALE TABLE DUMP"), std::string::npos) << debug;
    EXPECT_GT(records(debug), records(small) + 5) << debug;
}

// A lens's name and serial come from its file: the log escapes what is no character or a control
// byte, so no record is forged, and the screen shows the replacement character for it.
TEST_F(LensFiles, ANameWithControlBytesIsEscapedInTheLogAndReplacedOnTheScreen)
{
    writeLens(internalFolder(), "Odd",
              lensFile({ description("\u00ff\u00fe\x1b[31m\nforged", "KO\u00ffVA", 50, "1\x07" "2"), metricScale() }));
    startProgram();
    testsupport::LogMark log(program->logFile());
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Odd.tab");
    settle();
    ASSERT_TRUE(lens.LensTableDescription.TableActive);
    const std::string r = "\uFFFD";
    EXPECT_EQ(text(lens.LensTableDescription.LensText), r + r + r + "[31m" + r + "forged");
    EXPECT_EQ(text(lens.LensTableDescription.SerialNumber), "1" + r + "2");
    // The brand picks a row of the brand list: what is no printable character is left out.
    EXPECT_EQ(text(lens.LensTableDescription.LensBrandName), "KOVA");
    EXPECT_TRUE(log.contains("Processing description: \\xFF\\xFE\\x1B[31m\\x0Aforged, serial number 1\\x072"))
        << log.text();
    EXPECT_FALSE(log.contains("\nforged")) << log.text();
}

TEST_F(LensFiles, AReversedZoomScaleGivesTheSameRangeAndAFullPathInTheDefaultsIsTaken)
{
    const std::string file = writeLens(defaultsFolder(), "Reversed", fourTableLens(true));
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, file);
    settle();
    EXPECT_TRUE(lens.LensTableZoom.TableActive);
    EXPECT_EQ(lens.LensZoomMinValue, 24.0f);
    EXPECT_EQ(lens.LensZoomMaxValue, 290.0f);
}

TEST_F(LensFiles, AnEmptyNameLeavesNoTables)
{
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    settle();
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
    const std::vector<uint32_t> ids = settle();
    for (const gen::LensTable* table :
         { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial, &lens.LensTableIris, &lens.LensTableZoom })
        EXPECT_FALSE(table->TableActive);
    EXPECT_FALSE(lens.LensTableDescription.TableActive);
    for (const uint32_t id : { 79u, 80u, 81u })
        EXPECT_EQ(count(ids, id), 1) << id;
}

// However a file fails to give a lens, the lens in use stays with its name, and the user reads
// why in the language of the unit.
TEST_F(LensFiles, AFileThatGivesNoLensLeavesTheLensInUseAndSaysWhy)
{
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    const std::string outside = writeLens(root().path("/elsewhere"), "Outside", fourTableLens());
    json cutInZoom = fourTableLens();
    cutInZoom["cut_end"] = 10;
    json headerOnly = fourTableLens();
    headerOnly["cut"] = 8;
    json cutInHeader = fourTableLens();
    cutInHeader["cut"] = 20;
    json noMagic = fourTableLens();
    noMagic["chunks"][0]["magic"] = 0x12345678;
    const struct {
        const char* what;
        std::string name;
        std::optional<json> recipe;
        const char* logged;
        const char* shown;
    } cases[] = {
        { "unknown", "Missing.tab", {}, "E: File does not exist.", "Datei fehlt oder ist nicht lesbar" },
        { "a class name is no file", "Prime 50:B.tab", {}, "E: File does not exist.",
          "Datei fehlt oder ist nicht lesbar" },
        { "outside the lens folders", outside, {}, "E: File does not exist.", "Datei fehlt oder ist nicht lesbar" },
        { "out of the folder", "../../../elsewhere/Outside.tab", {}, "E: File does not exist.",
          "Datei fehlt oder ist nicht lesbar" },
        { "a folder", "Folder.tab", {}, "E: File does not exist.", "Datei fehlt oder ist nicht lesbar" },
        { "empty", "Empty.tab", {}, "E: Invalid file: No header found.", "Keine Objektivdatei" },
        { "no lens file", "Text.tab", {}, "E: Invalid file: No header found.", "Keine Objektivdatei" },
        { "no records word", "No magic.tab", noMagic, "E: Invalid file: Magic number missing.",
          "Keine Objektivdatei" },
        { "ends after its header", "Header.tab", headerOnly, "E: Invalid file: No lens table found.",
          "Die Datei enthält keine Objektivtabelle" },
        { "cut in a chunk header", "Cut header.tab", cutInHeader,
          "E: Invalid file: The file ends inside a record or a chunk header.", "Die Datei endet vorzeitig" },
        { "cut in its last table", "Cut.tab", cutInZoom,
          "E: Invalid file: The file ends inside a record or a chunk header.", "Die Datei endet vorzeitig" },
    };
    fs::create_directories(internalFolder() + "Folder.tab");
    std::ofstream(internalFolder() + "Empty.tab");
    std::ofstream(internalFolder() + "Text.tab") << "Half a copy of something else\n";
    for (const auto& c : cases) {
        if (c.recipe)
            writeLens(internalFolder(), withoutTab(c.name), *c.recipe);
    }
    startProgram();
    set(persistent.Language, gen::VarLanguageChanged, gen::Language::German);
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    settle();
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    const gen::MemLens before = lens;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gui.LastCommandResult = gen::CommandResult::NoResult;
        testsupport::LogMark log(program->logFile());
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, c.name);
        settle();
        EXPECT_EQ(std::memcmp(&lens.LensTableFocusMeter, &before.LensTableFocusMeter, sizeof before.LensTableFocusMeter),
                  0);
        EXPECT_EQ(std::memcmp(&lens.LensTableFocusImperial, &before.LensTableFocusImperial,
                              sizeof before.LensTableFocusImperial),
                  0);
        EXPECT_EQ(std::memcmp(&lens.LensTableIris, &before.LensTableIris, sizeof before.LensTableIris), 0);
        EXPECT_EQ(std::memcmp(&lens.LensTableZoom, &before.LensTableZoom, sizeof before.LensTableZoom), 0);
        EXPECT_EQ(std::memcmp(&lens.LensTableDescription, &before.LensTableDescription,
                              sizeof before.LensTableDescription),
                  0);
        EXPECT_EQ(text(lens.ActivateLensFileName), "Prime 50.tab");
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), std::string("Objektivdatei nicht übernommen:\n") + c.shown);
    }
    // None of them is a recent lens.
    const gen::MemSemiPersistent& semi = mem<gen::MemSemiPersistent>();
    ASSERT_EQ(semi.MruLensFileListSize, 1);
    EXPECT_NE(text(semi.MruLensFileList[0].FileName).find("Prime 50.tab"), std::string::npos);
}

// A copy tool or another writer may drop what follows the last record: its padding, the closing
// zeros the save writes inside the chunk, the closing size word. Such a file is the whole lens;
// one whose last record or a chunk header lost bytes is not.
TEST_F(LensFiles, AFileLackingOnlyPaddingOrClosingZerosLoadsWhole)
{
    // The description comes last: 41 bytes, so three bytes of padding follow it.
    const auto lensOf = [](int zeros, bool end) {
        json recipe = lensFile({ metricScale(), feetScale(), irisScale(), zoomScale(false),
                                 description("KOVA Prime 50 mm", "KOVA", 50, "SN-1234") });
        recipe["chunks"][0]["zeros"] = zeros;
        recipe["end"] = end;
        return recipe;
    };
    const auto cut = [](json recipe, int bytes) {
        recipe["cut_end"] = bytes;
        return recipe;
    };
    json cutOffsetsHeader = lensOf(0, false);
    cutOffsetsHeader["chunks"].push_back({ { "type", 4 }, { "offsets", { 20, 24 } } });
    cutOffsetsHeader["cut_end"] = 2 + 8;
    json cutOffsets = cutOffsetsHeader;
    cutOffsets["cut_end"] = 1;
    const struct {
        const char* what;
        json recipe;
        bool whole;
    } cases[] = {
        { "padding less 1", cut(lensOf(0, false), 1), true },
        { "padding less 2", cut(lensOf(0, false), 2), true },
        { "padding less 3", cut(lensOf(0, false), 3), true },
        { "closing zeros less 1", cut(lensOf(16, false), 1), true },
        { "closing zeros less 3", cut(lensOf(16, false), 3), true },
        { "closing zeros and padding gone", cut(lensOf(16, false), 19), true },
        { "closing size word less 1", cut(lensOf(0, true), 1), true },
        { "closing size word less 3", cut(lensOf(0, true), 3), true },
        { "closing size word and zeros less 6", cut(lensOf(16, true), 6), true },
        { "an offset chunk less its last byte", cutOffsets, true },
        { "the description less its last byte", cut(lensOf(0, false), 4), false },
        { "the description less a third", cut(lensOf(0, false), 3 + 14), false },
        { "with the closing zeros, the description less its last byte", cut(lensOf(16, false), 20), false },
        { "an offset chunk cut in its header", cutOffsetsHeader, false },
    };
    writeLens(internalFolder(), "Whole", lensOf(16, false));
    writeLens(internalFolder(), "Other", fourTableLens(true));
    for (size_t i = 0; i < std::size(cases); ++i)
        writeLens(internalFolder(), "Case " + std::to_string(i), cases[i].recipe);
    startProgram();
    const auto activate = [&](const std::string& name) {
        gui.LastCommandResult = gen::CommandResult::NoResult;
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name);
        settle();
    };
    activate("Whole.tab");
    ASSERT_TRUE(lens.LensTableZoom.TableActive);
    ASSERT_TRUE(lens.LensTableDescription.TableActive);
    const gen::MemLens whole = lens;
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        activate("Other.tab");
        ASSERT_FALSE(same(lens.LensTableZoom, whole.LensTableZoom));
        const gen::MemLens other = lens;
        const std::string name = "Case " + std::to_string(i) + ".tab";
        activate(name);
        const gen::MemLens& expected = cases[i].whole ? whole : other;
        EXPECT_EQ(text(lens.ActivateLensFileName), cases[i].whole ? name : "Other.tab");
        EXPECT_EQ(gui.LastCommandResult,
                  cases[i].whole ? gen::CommandResult::NoResult : gen::CommandResult::Failure);
        EXPECT_TRUE(same(lens.LensTableFocusMeter, expected.LensTableFocusMeter));
        EXPECT_TRUE(same(lens.LensTableFocusImperial, expected.LensTableFocusImperial));
        EXPECT_TRUE(same(lens.LensTableIris, expected.LensTableIris));
        EXPECT_TRUE(same(lens.LensTableZoom, expected.LensTableZoom));
        EXPECT_TRUE(same(lens.LensTableDescription, expected.LensTableDescription));
    }
}

// A lens saved before any axis was programmed holds its description alone: it is the lens in
// use, with its name, and no table.
TEST_F(LensFiles, ADescriptionOnlyFileActivatesWithItsDescriptionAndNoTable)
{
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    writeLens(internalFolder(), "Odd 35", lensFile({ description("Odd 35", "KOVA", 35, "7") }));
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    settle();
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    gui.LastCommandResult = gen::CommandResult::NoResult;
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Odd 35.tab");
    settle();
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::NoResult);
    EXPECT_EQ(text(lens.ActivateLensFileName), "Odd 35.tab");
    for (const gen::LensTable* table :
         { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial, &lens.LensTableIris, &lens.LensTableZoom }) {
        EXPECT_FALSE(table->TableActive);
        EXPECT_EQ(table->LensTableValueListSize, 0);
    }
    EXPECT_TRUE(lens.LensTableDescription.TableActive);
    EXPECT_EQ(text(lens.LensTableDescription.LensText), "Odd 35");
    EXPECT_EQ(text(lens.LensTableDescription.SerialNumber), "7");
    EXPECT_EQ(lens.LensTableDescription.FocalLength, 35);
}

// Every reader looks a position up in encoder order: a file with a table out of that order is
// refused whole, and so is such a table from the camera. Two marks of different values at one
// position are out of order too; a mark at an end entry's position, or one mark twice, is not.
// A refused table never takes the place of the one in use, and the user reads why in the
// language of the unit.
TEST_F(LensFiles, ATableOutOfEncoderOrderIsRefusedAndTheLensInUseStays)
{
    const auto focus = [](std::vector<json> marks) {
        marks.insert(marks.begin(), bound(1000));
        marks.push_back(bound(11000));
        return scale(1, marks, { { "kind", 0 }, { "limits", { 1000, 11000 } } });
    };
    // The iris table a first mark outside the motor's range gave: 105, 65458, 11000.
    const json wrapped = scale(3, { bound(105), entry("2", 0xF7, 65458), entry("4", 0xF6, 5000), bound(11000) },
                               { { "kind", 2 }, { "limits", { 105, 11000 } } });
    const struct {
        const char* name;
        json focus;
        json iris;
        bool taken;
        const char* logged;
    } cases[] = {
        { "Wrapped", metricScale(), wrapped, false,
          "E: Invalid file: The entries of table Iris are not in encoder order." },
        { "One place", focus({ entry("2", 0xF7, 3000), entry("1", 0xF7, 3000) }), irisScale(), false,
          "E: Invalid file: The entries of table Focus Metric are not in encoder order." },
        { "At the bound", focus({ entry("3", 0xF7, 1000), entry("1", 0xF7, 3000) }), irisScale(), true, nullptr },
        { "Twice", focus({ entry("3", 0xF7, 2000), entry("3", 0xF7, 2000), entry("1", 0xF7, 3000) }), irisScale(),
          true, nullptr },
    };
    for (const auto& c : cases)
        writeLens(internalFolder(), c.name, lensFile({ description(c.name, "KOVA", 50, "1"), c.focus, c.iris }));
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    startProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
        settle();
        ASSERT_TRUE(lens.LensTableIris.TableActive);
        const gen::LensTable iris = lens.LensTableIris;
        gui.LastCommandResult = gen::CommandResult::NoResult;
        testsupport::LogMark log(program->logFile());
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, std::string(c.name) + ".tab");
        settle();
        EXPECT_EQ(text(lens.LensTableDescription.LensText), c.taken ? c.name : "KOVA Prime 50 mm");
        if (c.taken) {
            EXPECT_NE(gui.LastCommandResult, gen::CommandResult::Failure);
            continue;
        }
        EXPECT_EQ(std::memcmp(&lens.LensTableIris, &iris, sizeof iris), 0);
        // The name is the lens's in use again.
        EXPECT_EQ(text(lens.ActivateLensFileName), "Prime 50.tab");
        for (const gen::LensTable* table :
             { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial, &lens.LensTableIris, &lens.LensTableZoom })
            EXPECT_TRUE(table->TableActive);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "Lens file not taken:\nTable entries out of order");
    }

    // From the camera, in German.
    set(persistent.Language, gen::VarLanguageChanged, gen::Language::German);
    settle();
    const gen::LensTable iris = lens.LensTableIris;
    gui.LastCommandResult = gen::CommandResult::NoResult;
    testsupport::LogMark log(program->logFile());
    const std::vector<std::vector<uint8_t>> recs = records(internalFolder() + "Wrapped.tab");
    ASSERT_EQ(recs.size(), 3u);
    std::memcpy(lens.LensTableIrisRaw, recs[2].data(), recs[2].size());
    lens.LensTableIrisRawSize = int32_t(recs[2].size());
    post(gen::VarLensTableIrisRawChanged, 0, 0);
    settle();
    EXPECT_EQ(std::memcmp(&lens.LensTableIris, &iris, sizeof iris), 0);
    EXPECT_TRUE(lens.LensTableIris.TableActive);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText),
              "Objektivtabelle der Kamera nicht übernommen:\nTabelleneinträge nicht in Reihenfolge");
    EXPECT_TRUE(log.contains("The camera's lens table is not taken: E: Invalid file: The entries of table Iris"))
        << log.text();
}

// An earlier unit stored a mark taken in the motor's last 1000 of 65535 counts beyond the
// bound entry of its table (range x (p + 1000) / 65536 against bounds of range x 65535 / 65536):
// focus above the upper bound entry, zoom, counted the other way, below the lower one. Such a
// file loads with every mark where it was taken, the bound moved to the mark, the entries in
// encoder order; a mark further beyond than that coding gives stays a table out of order.
TEST_F(LensFiles, AMarkAnEarlierUnitTookInTheMotorsLastCountsIsKeptAtItsEnd)
{
    // A 12,000-count range: bounds 105 and 12104, marks up to 183 counts beyond either.
    const auto table = [](int type, std::vector<json> marks, int lower = 105, int upper = 12104) {
        marks.insert(marks.begin(), bound(lower));
        marks.push_back(bound(upper));
        return scale(type, marks, { { "kind", type == 5 ? 1 : type == 3 ? 2 : 0 }, { "limits", { lower, upper } } });
    };
    const struct {
        const char* name;
        std::vector<json> tables;
        // Encoder values of the entries as the tables in use hold them, per table.
        std::vector<std::vector<int>> held;
    } cases[] = {
        { "Focus top",
          { table(1, { entry("0.5", 0xF7, 300), entry("2", 0xF7, 6000), { { "tag", 0xF9 }, { "abs", 12287 } } }) },
          { { 105, 300, 6000, 12287, 12287 } } },
        { "Zoom bottom",
          { table(5, { entry("300", 0xF6, 0), entry("70", 0xF6, 6000), entry("24", 0xF6, 12100) }) },
          { { 0, 0, 6000, 12100, 12104 } } },
        { "Both ends",
          { table(1, { entry("0.5", 0xF7, 104), entry("2", 0xF7, 6000), { { "tag", 0xF9 }, { "abs", 12105 } } }),
            table(3, { entry("2", 0xF7, 10), entry("4", 0xF6, 6000), entry("22", 0xF6, 12200) }),
            table(5, { entry("300", 0xF6, 50), entry("24", 0xF6, 12110) }) },
          { { 104, 104, 6000, 12105, 12105 }, { 10, 10, 6000, 12200, 12200 }, { 50, 50, 12110, 12110 } } },
    };
    for (const auto& c : cases) {
        std::vector<json> records { description(c.name, "KOVA", 50, "1") };
        records.insert(records.end(), c.tables.begin(), c.tables.end());
        writeLens(internalFolder(), c.name, lensFile(records));
    }
    writeLens(internalFolder(), "Too far",
              lensFile({ description("Too far", "KOVA", 50, "1"),
                         table(1, { entry("0.5", 0xF7, 300), entry("2", 0xF7, 12400) }) }));
    startProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui.LastCommandResult = gen::CommandResult::NoResult;
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, std::string(c.name) + ".tab");
        settle();
        ASSERT_EQ(text(lens.LensTableDescription.LensText), c.name);
        EXPECT_NE(gui.LastCommandResult, gen::CommandResult::Failure);
        for (size_t t = 0; t < c.tables.size(); ++t) {
            const int type = c.tables[t]["scale"]["type"];
            const gen::LensTable& held = type == 1 ? lens.LensTableFocusMeter
                                         : type == 3 ? lens.LensTableIris
                                                     : lens.LensTableZoom;
            ASSERT_TRUE(held.TableActive);
            std::vector<int> values;
            for (int i = 0; i < held.LensTableValueListSize; ++i)
                values.push_back(held.LensTableValueList[i].EncoderValue);
            // The iris table gets its third stops between the marks: only the file's entries count.
            if (type == 3)
                std::erase_if(values, [&](int v) {
                    return std::find(c.held[t].begin(), c.held[t].end(), v) == c.held[t].end();
                });
            EXPECT_EQ(values, c.held[t]) << type;
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
            EXPECT_EQ(held.LensTableLowerBound, c.held[t].front());
            EXPECT_EQ(held.LensTableUpperBound, c.held[t].back());
        }
    }
    testsupport::LogMark log(program->logFile());
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Too far.tab");
    settle();
    EXPECT_EQ(text(lens.LensTableDescription.LensText), "Both ends");
    EXPECT_TRUE(log.contains("E: Invalid file: The entries of table Focus Metric are not in encoder order."))
        << log.text();
}

// With a camera of lens type MVRLens the focus scale is magnified by the feet table's span, its
// divider and a half: the divider its record's factor says, or an earlier unit's by its lower
// bound 105 / divider, whatever the coding of the bounds.
TEST_F(LensFiles, AnMvrLensMagnifiesTheFocusScaleByTheFeetTablesDivider)
{
    const struct {
        const char* name;
        int lower;
        int upper;
        int factor;
        int divider;
    } cases[] = {
        { "Made here", 205, 10204, 2000, 2 },
        { "Made here by four", 178, 10177, 4000, 4 },
        { "Earlier unit", 52, 10051, 1000, 2 },
        { "Undivided", 105, 10104, 1000, 1 },
    };
    for (const auto& c : cases)
        writeLens(internalFolder(), c.name,
                  lensFile({ description(c.name, "KOVA", 50, "1"),
                             scale(2,
                                   { bound(c.lower), entry("2'", 0xF7, c.lower + 1000), entry("10'", 0xF6, c.lower + 5000),
                                     bound(c.upper) },
                                   { { "kind", 0 }, { "limits", { c.lower, c.upper } }, { "factor", c.factor },
                                     { "full_table", c.lower >= 105 } }) }));
    camera.CamLensType = gen::LensType::MVRLens;
    startProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, std::string(c.name) + ".tab");
        settle();
        ASSERT_TRUE(lens.LensTableFocusImperial.TableActive);
        EXPECT_FLOAT_EQ(gui.FocusScaleMagnificationValue,
                        float(c.divider) * float(c.upper - c.lower) * 0.5f / 1500.0f);
    }
}

// A lens table holds 256 entries: a longer one would lose its far end and its upper bound.
TEST_F(LensFiles, ATableLongerThanALensTableHoldsIsRefusedWithItsReason)
{
    const auto focus = [](int count) {
        std::vector<json> entries { bound(1000) };
        for (int i = 1; i + 1 < count; ++i)
            entries.push_back(entry("5", 0xF6, 1000 + 10 * i));
        entries.push_back(bound(1000 + 10 * count));
        return scale(1, entries, { { "kind", 0 }, { "limits", { 1000, 1000 + 10 * count } } });
    };
    writeLens(internalFolder(), "Full", lensFile({ description("KOVA 50", "KOVA", 50, "1"), focus(256) }));
    writeLens(internalFolder(), "Long", lensFile({ description("KOVA 50", "KOVA", 50, "1"), focus(1002) }));
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Full.tab");
    settle();
    const gen::LensTable& table = lens.LensTableFocusMeter;
    ASSERT_TRUE(table.TableActive);
    EXPECT_EQ(table.LensTableValueListSize, 256);
    EXPECT_EQ(table.LensTableUpperBound, 1000 + 10 * 256);
    EXPECT_EQ(table.LensTableValueList[255].EncoderValue, 1000 + 10 * 256);

    testsupport::LogMark log(program->logFile());
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Long.tab");
    settle();
    // The lens in use stays.
    EXPECT_EQ(text(lens.ActivateLensFileName), "Full.tab");
    EXPECT_TRUE(table.TableActive);
    EXPECT_EQ(table.LensTableValueListSize, 256);
    EXPECT_TRUE(lens.LensTableDescription.TableActive);
    EXPECT_TRUE(
        log.contains("E: Invalid file: Table Focus Metric holds 1002 entries, more than the 256 of a lens table."))
        << log.text();
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Lens file not taken:\nA table holds more than 256 entries");
}

TEST_F(LensFiles, OpeningAFileForEditingGivesTheProgrammingItsIdentity)
{
    struct Case {
        const char* file;
        const char* name;
        const char* brand;
        int focal;
        gen::LensBrand brandRow;
        const char* type;
        gen::FocalLength focalRow;
    };
    const Case cases[] = {
        { "Cooke 32", "Cooke S4 32 mm", "Cooke", 32, gen::LensBrand::Cooke, "S4", gen::FocalLength(17) },
        { "Kova 50", "KOVA Master 50", "KOVA", 50, gen::LensBrand::KOVA, "Master", gen::FocalLength(22) },
        // Unknown brands are Custom; a name shorter than its brand has no type.
        { "Odd", "Zei", "zeiss", 35, gen::LensBrand::Custom, "", gen::FocalLength(18) },
    };
    for (const Case& c : cases)
        writeLens(internalFolder(), c.file, lensFile({ description(c.name, c.brand, c.focal, "77"), metricScale() }));
    gen::MemLensProgramming& programming = mem<gen::MemLensProgramming>();
    programming.LensEditingActive = 1;
    startProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, std::string(c.file) + ".tab");
        settle();
        ASSERT_TRUE(program->running());
        EXPECT_EQ(text(lens.LensFileSave), c.file);
        EXPECT_EQ(programming.LensProgrammingBrand, c.brandRow);
        EXPECT_EQ(text(programming.LensProgrammingBrandTemp_Local), c.brand);
        EXPECT_EQ(text(programming.LensProgrammingType), c.type);
        EXPECT_EQ(programming.LensProgrammingFocalLength, c.focalRow);
        EXPECT_EQ(text(programming.LensProgrammingSerialNumber), "77");
    }
}

// ---- Camera tables ---------------------------------------------------------------------------

class CameraTables : public OpticsKeeperWorld {
protected:
    void writeRaw(uint8_t* raw, size_t capacity, int32_t& size, const std::vector<uint8_t>& record, int32_t sizeWord)
    {
        std::memset(raw, 0, capacity);
        std::memcpy(raw, record.data(), std::min(record.size(), capacity));
        size = sizeWord;
    }
};

TEST_F(CameraTables, ARawFocusRecordFillsItsTableAndSizeZeroEmptiesIt)
{
    const std::vector<std::vector<uint8_t>> recs
        = records(writeLens(root().path("/camera"), "Camera", fourTableLens()));
    const json decoded = decode(root().path("/camera/Camera.tab"))["chunks"][0]["records"];
    startProgram();
    writeRaw(lens.LensTableFocusMeterRaw, sizeof lens.LensTableFocusMeterRaw, lens.LensTableFocusMeterRawSize, recs[1],
             int32_t(recs[1].size()));
    post(gen::VarLensTableFocusMeterRawChanged, 0, 0);
    std::vector<uint32_t> ids = settle();
    EXPECT_EQ(count(ids, 126), 1);
    EXPECT_EQ(count(ids, 79), 1);
    expectTable(lens.LensTableFocusMeter, decoded[1], 0);
    EXPECT_FLOAT_EQ(gui.FocusScaleMagnificationValue, 56000.0f / 1500.0f);
    EXPECT_FLOAT_EQ(gui.FocusScaleMagnificationMax, 2 * 56000.0f / 1500.0f);

    lens.LensTableFocusMeterRawSize = 0;
    post(gen::VarLensTableFocusMeterRawChanged, 0, 0);
    ids = settle();
    EXPECT_FALSE(lens.LensTableFocusMeter.TableActive);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueListSize, 0);
    EXPECT_EQ(count(ids, 126), 0);
    EXPECT_EQ(count(ids, 79), 0);
    EXPECT_EQ(gui.FocusScaleMagnificationValue, 8.0f);
    EXPECT_EQ(gui.FocusScaleMagnificationDefault, 8.0f);
    EXPECT_EQ(gui.FocusScaleMagnificationMax, 16.0f);
}

TEST_F(CameraTables, ASizeWordBeyondTheCapacityIsBoundedAndEditingIgnoresTheCamera)
{
    const std::vector<std::vector<uint8_t>> recs
        = records(writeLens(root().path("/camera"), "Camera", fourTableLens()));
    startProgram();
    writeRaw(lens.LensTableZoomRaw, sizeof lens.LensTableZoomRaw, lens.LensTableZoomRawSize, recs[4], 1 << 30);
    post(gen::VarLensTableZoomRawChanged, 0, 0);
    settle();
    ASSERT_TRUE(program->running());
    EXPECT_TRUE(lens.LensTableZoom.TableActive);
    EXPECT_EQ(lens.LensZoomMaxValue, 290.0f);

    mem<gen::MemLensProgramming>().LensEditingActive = 1;
    const gen::LensTable before = lens.LensTableZoom;
    lens.LensTableZoomRawSize = 0;
    post(gen::VarLensTableZoomRawChanged, 0, 0);
    writeRaw(lens.LensTableIrisRaw, sizeof lens.LensTableIrisRaw, lens.LensTableIrisRawSize, recs[3],
             int32_t(recs[3].size()));
    post(gen::VarLensTableIrisRawChanged, 0, 0);
    const std::vector<uint32_t> ids = settle();
    EXPECT_EQ(std::memcmp(&before, &lens.LensTableZoom, sizeof before), 0);
    EXPECT_FALSE(lens.LensTableIris.TableActive);
    EXPECT_EQ(count(ids, 128), 0);
}

TEST_F(CameraTables, AnIrisTableOnFullStopsGetsItsThirdStops)
{
    const json iris = scale(3,
                            { bound(1000), entry("2", 0xF7, 2000), entry("2.8", 0xF6, 5000), entry("4", 0xF6, 8000),
                              entry("5.6", 0xF6, 11000), { { "tag", 0xFB }, { "abs", 14000 } }, bound(15000) },
                            { { "kind", 2 }, { "limits", { 1000, 15000 } }, { "increasing", false } });
    const std::vector<std::vector<uint8_t>> recs = records(writeLens(root().path("/camera"), "Stops", lensFile({ iris })));
    startProgram();
    writeRaw(lens.LensTableIrisRaw, sizeof lens.LensTableIrisRaw, lens.LensTableIrisRawSize, recs[0],
             int32_t(recs[0].size()));
    post(gen::VarLensTableIrisRawChanged, 0, 0);
    const std::vector<uint32_t> ids = settle();
    EXPECT_GE(count(ids, 128), 1);
    EXPECT_EQ(count(ids, 80), 1);
    const gen::LensTable& t = lens.LensTableIris;
    std::vector<int> encoders;
    std::vector<int> flags;
    for (int i = 0; i < t.LensTableValueListSize; ++i) {
        encoders.push_back(t.LensTableValueList[i].EncoderValue);
        flags.push_back(t.LensTableValueList[i].TableEntryFlags);
    }
    EXPECT_THAT(encoders, ElementsAreArray({ 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000,
                                             14000, 15000 }));
    EXPECT_THAT(flags, ElementsAreArray({ 0, 7, 1, 1, 6, 1, 1, 6, 1, 1, 6, 3, 0 }));
    // CL follows 5.6, and the travel ends just past it.
    EXPECT_EQ(t.LensTableMaxInterpolPos, 11000 + 136);
}

// ---- Transfer --------------------------------------------------------------------------------

class Transfer : public OpticsKeeperWorld {
protected:
    void load(const std::string& name)
    {
        setText(gui.FileBrowserSelectionPath, gen::VarFileBrowserSelectionPathChanged, internalFolder());
        setText(lens.LoadLensFileName, gen::VarLoadLensFileNameChanged, name);
    }
    std::vector<uint8_t> image() const
    {
        return { lens.LoadLensFile, lens.LoadLensFile + std::max(lens.LoadLensFileSize, 0) };
    }
};

std::vector<uint8_t> fileBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST_F(Transfer, AFileUpTo4095BytesLoadsAndALargerOneIsRefused)
{
    const std::string base = writeLens(internalFolder(), "Base", fourTableLens());
    for (const size_t size : { size_t(4095), size_t(4096) }) {
        std::vector<uint8_t> bytes = fileBytes(base);
        bytes.resize(size, 0);
        std::ofstream(internalFolder() + std::to_string(size) + ".tab", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    startProgram();
    load("4095.tab");
    std::vector<uint32_t> ids = settle();
    EXPECT_EQ(lens.LoadLensFileSize, 4095);
    EXPECT_EQ(image(), fileBytes(internalFolder() + "4095.tab"));
    EXPECT_EQ(count(ids, 122), 1);

    testsupport::LogMark log(program->logFile());
    load("4096.tab");
    ids = settle();
    EXPECT_TRUE(log.contains("Buffer too small to load")) << log.text();
    EXPECT_EQ(lens.LoadLensFileSize, 0);
    EXPECT_EQ(text(lens.LoadLensFileName), "");
    EXPECT_TRUE(lens.LensFileInvalidFile);
    EXPECT_EQ(count(ids, 122), 1);
}

TEST_F(Transfer, AFileThatIsNoLensFileIsRefusedAndAMissingOneReported)
{
    std::ofstream(internalFolder() + "Text.tab") << "not a lens file";
    const std::string outside = writeLens(root().path("/elsewhere"), "Outside", fourTableLens());
    startProgram();
    load("Text.tab");
    std::vector<uint32_t> ids = settle();
    EXPECT_TRUE(lens.LensFileInvalidFile);
    EXPECT_EQ(lens.LoadLensFileSize, 0);
    EXPECT_EQ(std::count(lens.LoadLensFile, lens.LoadLensFile + 4096, 0), 4096);
    EXPECT_EQ(count(ids, 122), 1);

    for (const std::string& name : { std::string("Missing.tab"), std::string("../../../elsewhere/Outside.tab") }) {
        SCOPED_TRACE(name);
        mem<gen::MemDeviceState>().FileNotFound = 0;
        load(name);
        ids = settle();
        EXPECT_TRUE(mem<gen::MemDeviceState>().FileNotFound);
        EXPECT_EQ(lens.LoadLensFileSize, 0);
        EXPECT_EQ(text(lens.LoadLensFileName), "");
        EXPECT_EQ(count(ids, 122), 0);
    }
}

// A FIFO named like a lens file would hold the program for good: it is refused at once, as a
// file that is none, and the next file loads.
TEST_F(Transfer, AFifoNamedLikeALensFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo((internalFolder() + "Pipe.tab").c_str(), 0644), 0);
    writeLens(internalFolder(), "Base", fourTableLens());
    startProgram();
    load("Pipe.tab");
    std::vector<uint32_t> ids = settle();
    EXPECT_TRUE(lens.LensFileInvalidFile);
    EXPECT_EQ(lens.LoadLensFileSize, 0);
    EXPECT_EQ(count(ids, 122), 1);

    load("Base.tab");
    settle();
    EXPECT_EQ(image(), fileBytes(internalFolder() + "Base.tab"));
}

// Names of a lens file to send, as a client sets them over the network: an absolute path and
// a climbing name to a lens file of another folder, and links of the lens folder that lead
// there, by path and through /proc: none is read.
TEST_F(Transfer, ANameThatLeadsOutOfTheLensFoldersSendsNothing)
{
    const std::string outside = root().path("/home/root/outside/");
    fs::create_directories(outside);
    writeLens(outside, "Secret", fourTableLens());
    fs::create_symlink(outside + "Secret.tab", internalFolder() + "Link.tab");
    fs::create_symlink("/proc/self/root" + outside + "Secret.tab", internalFolder() + "Proc.tab");
    writeLens(internalFolder(), "Base", fourTableLens());
    startProgram();
    for (const std::string& name : { std::string("/home/root/outside/Secret.tab"), std::string("../outside/Secret.tab"),
                                    std::string("../../../../home/root/outside/Secret.tab"), std::string("Link.tab"),
                                    std::string("Proc.tab") }) {
        SCOPED_TRACE(name);
        load(name);
        settle();
        EXPECT_EQ(lens.LoadLensFileSize, 0);
        EXPECT_EQ(text(lens.LoadLensFileName), "");
    }
    load("Base.tab");
    settle();
    EXPECT_EQ(image(), fileBytes(internalFolder() + "Base.tab"));
}

TEST_F(Transfer, TheBrowserChoosesAFileItsMiddleScaleClassAndAFavouriteStartsTheTransfer)
{
    json recipe = fourTableLens();
    recipe["chunks"].push_back({ { "type", 2 },
                                 { "classes", json::array({ json::array({ "A", 0.0 }), json::array({ "B", 0.25 }),
                                                            json::array({ "C", 0.5 }) }) } });
    recipe["chunks"].push_back({ { "type", 4 }, { "offsets", { 20, 24 } } });
    writeLens(internalFolder(), "Classes", recipe);
    startProgram();
    set(gui.FileBrowserType, gen::VarFileBrowserTypeChanged, gen::FileBrowserType::LensFiles, true);
    std::string folder = internalFolder();
    for (size_t at; (at = folder.find("//")) != std::string::npos;)
        folder.erase(at, 1);
    settle();
    // The favourite folder lists the file; the GUI highlights it and uses it.
    sharedtext::write(persistent.LensFileFavouriteFolder, folder);
    set(persistent.LensFileFavouriteActive, gen::VarLensFileFavouriteActiveChanged, 1, true);
    settle();
    ASSERT_EQ(gui.FileBrowserFavouriteListSize, 1) << program->log();
    gui.FileBrowserFavouriteHighlightIndex = 0;
    set(gui.FileBrowserGuiFunction, gen::VarFileBrowserGuiFunctionChanged, gen::FileBrowserGuiFunction::UseFavouriteFile);
    const std::vector<uint32_t> ids = settle();
    settle();
    EXPECT_EQ(gui.FileBrowserGuiFunction, gen::FileBrowserGuiFunction::NoFunction);
    EXPECT_EQ(lens.ScaleClassListSize, 3);
    EXPECT_EQ(text(lens.ScaleClassName), "B");
    EXPECT_EQ(text(lens.ScaleClassList[2].ScaleClassName), "C");
    EXPECT_EQ(text(gui.FileBrowserSelectionName), "Classes.tab") << program->log();
    EXPECT_EQ(text(lens.LoadLensFileName), "Classes.tab");
    EXPECT_GE(count(ids, 132), 1);
    // With a class the image is the file re-encoded: one records chunk, no classes.
    ASSERT_GT(lens.LoadLensFileSize, 0) << program->log();
    const std::string out = root().path("/image.tab");
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(lens.LoadLensFile), std::streamsize(lens.LoadLensFileSize));
    const json image = decode(out);
    ASSERT_EQ(image["chunks"].size(), 1u);
    EXPECT_EQ(image["chunks"][0]["records"].size(), 5u);
}

// This unit keeps a table's divider in its record's factor; a camera gets the factor 1.00 that
// the programmed-lens writer it knows gives, and every other byte of the file. A file of other
// factors goes as it is.
TEST_F(Transfer, TheImageForACameraSaysTheFactorThatWriterGives)
{
    const auto lensOf = [](int factor) {
        return lensFile({ description("KOVA Prime 50 mm", "KOVA", 50, "SN-1234"),
                          scale(1, { bound(52), entry("1", 0xF7, 5000), entry("3", 0xF6, 8000), bound(10204) },
                                { { "kind", 0 }, { "limits", { 52, 10204 } }, { "factor", factor } }) });
    };
    const struct {
        int factor;
        int sent;
    } cases[] = { { 2000, 1000 }, { 8000, 1000 }, { 1000, 1000 }, { 1500, 1500 }, { 3000, 3000 } };
    for (const auto& c : cases)
        writeLens(internalFolder(), "Factor " + std::to_string(c.factor), lensOf(c.factor));
    startProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        const std::string name = "Factor " + std::to_string(c.factor);
        setText(lens.LoadLensFileName, gen::VarLoadLensFileNameChanged, "");
        settle();
        load(name + ".tab");
        settle();
        const std::vector<uint8_t> file = fileBytes(internalFolder() + name + ".tab");
        ASSERT_EQ(image().size(), file.size()) << program->log();
        const std::string out = root().path("/image.tab");
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(image().data()), std::streamsize(image().size()));
        json sent = decode(out);
        json stored = decode(internalFolder() + name + ".tab");
        json& table = sent["chunks"][0]["records"][1];
        EXPECT_EQ(table["factor"], c.sent);
        EXPECT_TRUE(table["crc_ok"].get<bool>()) << table.dump();
        // Apart from the factor and its record's CRC, the bytes are the file's.
        table["factor"] = stored["chunks"][0]["records"][1]["factor"];
        table.erase("hex");
        table.erase("crc");
        stored["chunks"][0]["records"][1].erase("hex");
        stored["chunks"][0]["records"][1].erase("crc");
        EXPECT_EQ(sent, stored);
        if (c.factor == c.sent) {
            EXPECT_EQ(image(), file);
        }
    }
}

// A favourite used where the list holds none starts nothing: the file chosen before (here or in
// another browser) is no favourite the user picked now.
TEST_F(Transfer, AFavouriteUsedFromAnEmptyListLoadsNoEarlierChoice)
{
    writeLens(internalFolder(), "Earlier", fourTableLens());
    startProgram();
    set(gui.FileBrowserType, gen::VarFileBrowserTypeChanged, gen::FileBrowserType::LensFiles, true);
    settle();
    ASSERT_EQ(gui.FileBrowserFavouriteListSize, 0) << program->log();
    sharedtext::write(gui.FileBrowserSelectionPath, internalFolder());
    sharedtext::write(gui.FileBrowserSelectionName, "Earlier.tab");
    gui.FileBrowserFavouriteHighlightIndex = 0;
    set(gui.FileBrowserGuiFunction, gen::VarFileBrowserGuiFunctionChanged, gen::FileBrowserGuiFunction::UseFavouriteFile);
    settle();
    settle();
    EXPECT_EQ(gui.FileBrowserGuiFunction, gen::FileBrowserGuiFunction::NoFunction);
    EXPECT_EQ(text(lens.LoadLensFileName), "") << program->log();
}

// ---- Markers ---------------------------------------------------------------------------------

class Markers : public OpticsKeeperWorld {
protected:
    void moveFocus(float position)
    {
        set(mem<gen::MemDynamic>().FocusTargetValue, gen::VarFocusTargetValueChanged, position, true);
    }
    void request(uint8_t& flag, uint32_t event) { set(flag, event, 1); }
    gen::MemLensMarkers& markers { mem<gen::MemLensMarkers>() };
    gen::MemHwControl& hw { mem<gen::MemHwControl>() };
};

TEST_F(Markers, AMarkerKeepsItsPositionAndDistanceAndTheHookFiresOnEnteringAndCrossing)
{
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    for (int i = 0; i < 8; ++i)
        (&persistent.LensMarkerFocusValue0)[i] = -1.0f;
    persistent.KnobAssignment = gen::Axis::Off;
    persistent.SliderAssignment = gen::Axis::Off;
    persistent.ForcePadAssignment = gen::Axis::Off;
    persistent.LensMarkerVibrationType = gen::VibrationType::Short;
    hw.VibrationShortLength = 40.0f;
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    moveFocus(0.5f);
    request(markers.LensMarkerFocusAddValue, gen::VarLensMarkerFocusAddValueChanged);
    std::vector<uint32_t> ids = settle();
    EXPECT_EQ(persistent.LensMarkerFocusValue0, 0.5f);
    // Halfway along the metre scale lies between 1 m (20000) and infinity (58000).
    EXPECT_NEAR(persistent.LensMarkerAbsFocusValue0, 0.001f / (0.001f * (1.0f - 12000.0f / 38000.0f)), 1e-3);
    EXPECT_FALSE(markers.LensMarkerFocusAddValue);
    EXPECT_TRUE(markers.LensMarkerFocusNearMark);
    EXPECT_EQ(count(ids, gen::VarVibrationStartChanged), 1);
    EXPECT_EQ(hw.VibrationDuration, 40.0f);

    // The hardware controller takes each pulse back; the hook fires once per mark reached.
    const struct {
        float position;
        int pulses;
        bool near;
    } moves[] = { { 0.3f, 0, false },    { 0.497f, 0, false }, { 0.499f, 1, true }, { 0.5005f, 0, true },
                  { 0.2f, 0, false },    { 0.8f, 1, false },   { 0.81f, 0, false } };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.position);
        hw.VibrationStart = 0;
        moveFocus(move.position);
        ids = settle();
        EXPECT_EQ(count(ids, gen::VarVibrationStartChanged), move.pulses);
        EXPECT_EQ(bool(markers.LensMarkerFocusNearMark), move.near);
    }

    // Eight marks fill the set; a ninth changes nothing.
    EXPECT_FALSE(markers.LensMarkerFocusMaxReached);
    for (int i = 1; i < 8; ++i)
        (&persistent.LensMarkerFocusValue0)[i] = 0.1f * float(i);
    moveFocus(0.9f);
    settle();
    EXPECT_TRUE(markers.LensMarkerFocusMaxReached);
    const gen::MemPersistent before = persistent;
    request(markers.LensMarkerFocusAddValue, gen::VarLensMarkerFocusAddValueChanged);
    settle();
    EXPECT_EQ(std::memcmp(&before, &persistent, sizeof before), 0);

    // Clearing the near mark, then all.
    moveFocus(0.3f);
    request(markers.FocusMarkerClearValue, gen::VarFocusMarkerClearValueChanged);
    settle();
    EXPECT_FALSE(markers.FocusMarkerClearValue);
    EXPECT_EQ(persistent.LensMarkerFocusValue3, -1.0f);
    EXPECT_EQ(persistent.LensMarkerFocusValue2, 0.2f);
    EXPECT_FALSE(markers.LensMarkerFocusMaxReached);
    request(markers.LensMarkerFocusClearAllValue, gen::VarLensMarkerFocusClearAllValueChanged);
    settle();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ((&persistent.LensMarkerFocusValue0)[i], -1.0f) << i;
        EXPECT_EQ((&persistent.LensMarkerAbsFocusValue0)[i], 0.0f) << i;
    }
}

TEST_F(Markers, TheNearestOfAFocusAndADistanceDeviceMarkIsClearedThroughItsOwner)
{
    gen::MemDistanceMeasure& device = mem<gen::MemDistanceMeasure>();
    for (int i = 0; i < 8; ++i) {
        (&persistent.LensMarkerFocusValue0)[i] = -1.0f;
        (&device.FocusBugMarkerValue0)[i] = -1.0f;
    }
    persistent.KnobAssignment = gen::Axis::Focus;
    persistent.LensMarkerVibrationType = gen::VibrationType::Off;
    device.FocusBugMarkerClearIndex = -1;
    startProgram();
    struct Case {
        const char* what;
        float focusMark;
        float deviceMark;
        float position;
        float magnification;
        bool focusCleared;
    };
    const Case cases[] = {
        { "a device mark alone", -1.0f, 0.6f, 0.6f, 8.0f, false },
        { "both alike near", 0.3f, 0.301f, 0.3005f, 8.0f, true },
        { "the device mark nearer", 0.3f, 0.3015f, 0.3012f, 0.1f, false },
        { "the focus mark nearer", 0.3015f, 0.3f, 0.3012f, 0.1f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        persistent.LensMarkerFocusValue5 = c.focusMark;
        device.FocusBugMarkerValue2 = c.deviceMark;
        device.FocusBugMarkerClearIndex = -1;
        gui.FocusScaleMagnificationValue = c.magnification;
        moveFocus(0.0f);
        moveFocus(c.position);
        const std::vector<uint32_t> ids = settle();
        EXPECT_TRUE(markers.LensMarkerFocusNearMark);
        EXPECT_EQ(count(ids, gen::VarVibrationStartChanged), 0);
        request(markers.FocusMarkerClearValue, gen::VarFocusMarkerClearValueChanged);
        settle();
        if (c.focusCleared) {
            EXPECT_EQ(persistent.LensMarkerFocusValue5, -1.0f);
            EXPECT_EQ(device.FocusBugMarkerClearIndex, -1);
        } else {
            EXPECT_EQ(persistent.LensMarkerFocusValue5, c.focusMark);
            EXPECT_EQ(device.FocusBugMarkerClearIndex, 2);
        }
    }
}

TEST_F(Markers, AnotherLensTableMovesMarksByTheirDistance)
{
    writeLens(internalFolder(), "Prime 50", fourTableLens());
    for (int i = 0; i < 8; ++i)
        (&persistent.LensMarkerFocusValue0)[i] = -1.0f;
    persistent.LensMarkerFocusValue0 = 0.1f;
    persistent.LensMarkerAbsFocusValue0 = 2.0f;
    persistent.LensMarkerFocusValue1 = 0.7f;
    persistent.LensMarkerAbsFocusValue1 = 0.0f;
    startProgram();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    settle();
    // 2 m lies halfway between 1 m at 20000 and infinity at 58000, in the reciprocal.
    EXPECT_NEAR(persistent.LensMarkerFocusValue0, (39000.0f - 4000.0f) / 56000.0f, 1e-4);
    EXPECT_EQ(persistent.LensMarkerFocusValue1, 0.7f);
}

// ---- Manual T-stop ---------------------------------------------------------------------------

class ManualTStop : public OpticsKeeperWorld {};

TEST_F(ManualTStop, EditingStepsByTheCamerasPrecisionAndConfirmWritesTheTexts)
{
    camera.CamTStopPrecision = 3;
    gui.ManualTStop = 0.0f;
    startProgram();
    set(gui.ManualTStopEditStart, gen::VarManualTStopEditStartChanged, 1);
    settle();
    EXPECT_EQ(text(gui.ManualTStopEditString), Calculations::formatIrisValue(4000, 3, true));
    for (int i = 0; i < 2; ++i) {
        set(gui.ManualTStopIncrement, gen::VarManualTStopIncrementChanged, 1);
        settle();
        EXPECT_FALSE(gui.ManualTStopIncrement);
    }
    const float edited = 4000.0f + 1000.0f / 3.0f + 1000.0f / 3.0f;
    EXPECT_EQ(text(gui.ManualTStopEditString), Calculations::formatIrisValue(int(edited), 3, true));
    EXPECT_TRUE(gui.ManualTStopIncrementPossible);
    EXPECT_TRUE(gui.ManualTStopDecrementPossible);
    set(gui.ManualTStopEditConfirm, gen::VarManualTStopEditConfirmChanged, 1);
    settle();
    EXPECT_FALSE(gui.ManualTStopEditConfirm);
    EXPECT_NEAR(gui.ManualTStop, edited, 0.01);
    const char* stop = nullptr;
    int remainder = -1;
    const std::string whole = Calculations::formatIrisValue(int(gui.ManualTStop), 3, true, &stop, &remainder);
    EXPECT_EQ(text(gui.ManualTStopString), whole);
    EXPECT_EQ(text(gui.ManualTStopFull), stop);
    EXPECT_EQ(gui.ManualTStopPart, remainder);

    // The ends of the range; a camera without a precision counts whole stops.
    camera.CamTStopPrecision = 0;
    set(gui.ManualTStop, gen::VarManualTStopChanged, 11000.0f);
    set(gui.ManualTStopEditStart, gen::VarManualTStopEditStartChanged, 1);
    set(gui.ManualTStopIncrement, gen::VarManualTStopIncrementChanged, 1);
    settle();
    EXPECT_FALSE(gui.ManualTStopIncrementPossible);
    set(gui.ManualTStop, gen::VarManualTStopChanged, 2000.0f);
    set(gui.ManualTStopEditStart, gen::VarManualTStopEditStartChanged, 1);
    set(gui.ManualTStopDecrement, gen::VarManualTStopDecrementChanged, 1);
    settle();
    EXPECT_FALSE(gui.ManualTStopDecrementPossible);
    EXPECT_TRUE(gui.ManualTStopIncrementPossible);
}

TEST_F(ManualTStop, TheSliderOnTheManualStopGetsAGenericIrisTableUntilItIsReassigned)
{
    motors.FocusMotor.RealLowerLimit = motors.FocusMotor.RealUpperLimit = 0.0f;
    motors.ZoomMotor.RealLowerLimit = motors.ZoomMotor.RealUpperLimit = 0.0f;
    persistent.SliderAssignment = gen::Axis::Iris;
    startProgram();
    set(persistent.SliderAssignment, gen::VarSliderAssignmentChanged, gen::Axis::ManualTStop);
    ASSERT_TRUE(eventually([&] { return lens.LensTableIris.TableActive && !lens.GenerateGenericScales; }));
    settle();
    EXPECT_EQ(motors.IrisMotor.RealLowerLimit, 1000.0f);
    EXPECT_EQ(motors.IrisMotor.RealUpperLimit, 11000.0f);
    // The stops 1 to 32.
    EXPECT_EQ(lens.LensTableIris.LensTableValueListSize, 3 * 11);
    EXPECT_FALSE(lens.LensTableFocusMeter.TableActive);

    set(persistent.SliderAssignment, gen::VarSliderAssignmentChanged, gen::Axis::Iris);
    const std::vector<uint32_t> ids = settle();
    EXPECT_FALSE(lens.LensTableIris.TableActive);
    EXPECT_EQ(motors.IrisMotor.RealLowerLimit, 0.0f);
    EXPECT_EQ(motors.IrisMotor.RealUpperLimit, 0.0f);
    EXPECT_EQ(count(ids, 128), 1);
    EXPECT_EQ(count(ids, 82), 0);
}

// ---- Generic scales --------------------------------------------------------------------------

class GenericScales : public OpticsKeeperWorld {
protected:
    void generate(float closeFocus, float irisLow, float irisHigh, float zoomShort, float zoomLong)
    {
        motors.FocusMotor.RealLowerLimit = closeFocus;
        motors.FocusMotor.RealUpperLimit = 1000.0f;
        motors.IrisMotor.RealLowerLimit = irisLow;
        motors.IrisMotor.RealUpperLimit = irisHigh;
        motors.ZoomMotor.RealLowerLimit = zoomShort;
        motors.ZoomMotor.RealUpperLimit = zoomLong;
        set(lens.GenerateGenericScales, gen::VarGenerateGenericScalesChanged, 1);
        ASSERT_TRUE(eventually([&] { return !lens.GenerateGenericScales; }));
        settle();
    }
    static std::string primary(const gen::LensTable& table, int i)
    {
        return text(table.LensTableValueList[i].PrimaryEngravedValueAsString);
    }
};

TEST_F(GenericScales, TheMotorRangesGiveFocusIrisAndZoomScales)
{
    startProgram();
    generate(2.5f, 2000.0f, 7000.0f, 24.0f, 290.0f);
    const gen::LensTable& metre = lens.LensTableFocusMeter;
    ASSERT_EQ(metre.LensTableValueListSize, 34);
    EXPECT_EQ(primary(metre, 1), "\u221e");
    EXPECT_EQ(metre.LensTableValueList[1].EncoderValue, 256);
    EXPECT_EQ(primary(metre, 2), "100");
    EXPECT_EQ(metre.LensTableValueList[2].EncoderValue, 620);
    EXPECT_EQ(primary(metre, 32), "2.5");
    EXPECT_EQ(metre.LensTableValueList[32].EncoderValue, 14848);
    EXPECT_EQ(metre.LensTableValueList[33].EncoderValue, 0x3FFF);
    EXPECT_TRUE(lens.LensTableFocusImperial.TableActive);

    const gen::LensTable& iris = lens.LensTableIris;
    ASSERT_EQ(iris.LensTableValueListSize, 18);
    EXPECT_EQ(primary(iris, 1), "1.4");
    EXPECT_EQ(primary(iris, 16), "8");
    EXPECT_NEAR(iris.LensTableValueList[16].EncoderValue, 0x3FFF, 1);

    const gen::LensTable& zoom = lens.LensTableZoom;
    ASSERT_EQ(zoom.LensTableValueListSize, 4);
    EXPECT_EQ(primary(zoom, 1), "24");
    EXPECT_EQ(primary(zoom, 2), "290");
    EXPECT_EQ(lens.LensZoomMinValue, 24.0f);
    EXPECT_EQ(lens.LensZoomMaxValue, 290.0f);

    // Closer lenses take later value tables; a wide iris range ends at 32; no long end, no zoom.
    const struct {
        float close;
        int entries;
    } focus[] = { { 0.40f, 35 + 3 }, { 0.30f, 40 + 3 } };
    for (const auto& f : focus) {
        SCOPED_TRACE(f.close);
        generate(f.close, 2000.0f, 11000.0f, 24.0f, 0.0f);
        EXPECT_EQ(metre.LensTableValueListSize, f.entries);
        EXPECT_EQ(primary(metre, f.entries - 2), ".35");
        EXPECT_EQ(primary(iris, iris.LensTableValueListSize - 2), "32");
        EXPECT_FALSE(zoom.TableActive);
    }
}

TEST_F(GenericScales, AMissingFeetScaleComesFromTheMetreScaleOnlyWhereItIsMissing)
{
    startProgram();
    generate(2.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    lens.LensTableFocusImperial.TableActive = 0;
    set(lens.GenerateMissingScale, gen::VarGenerateMissingScaleChanged, gen::LenUnit::Feet, true);
    std::vector<uint32_t> ids = settle();
    const gen::LensTable& feet = lens.LensTableFocusImperial;
    ASSERT_TRUE(feet.TableActive);
    EXPECT_EQ(count(ids, 127), 1);
    // The metre scale runs from far to close: infinity comes first, where the metre scale has it.
    EXPECT_EQ(text(feet.LensTableValueList[1].PrimaryEngravedValueAsString), "\u221e");
    EXPECT_EQ(feet.LensTableValueList[1].EncoderValue, 256);
    EXPECT_EQ(feet.LensTableValueList[0].EncoderValue, 105);
    EXPECT_EQ(feet.LensTableValueList[feet.LensTableValueListSize - 1].EncoderValue, 0x3FFF);

    const gen::LensTable metreBefore = lens.LensTableFocusMeter;
    const gen::LensTable feetBefore = feet;
    for (const gen::LenUnit unit : { gen::LenUnit::Feet, gen::LenUnit::Meter }) {
        set(lens.GenerateMissingScale, gen::VarGenerateMissingScaleChanged, unit, true);
        ids = settle();
        EXPECT_EQ(count(ids, 126) + count(ids, 127), 0);
    }
    EXPECT_EQ(std::memcmp(&metreBefore, &lens.LensTableFocusMeter, sizeof metreBefore), 0);
    EXPECT_EQ(std::memcmp(&feetBefore, &feet, sizeof feetBefore), 0);
}

} // namespace
} // namespace oktest
