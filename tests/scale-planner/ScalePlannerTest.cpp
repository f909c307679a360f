// scale-planner as a process: the standard ring files of the first start, loading and
// publishing ring files picked in the file browser, iris ring creation and the end of a
// custom ring's use. The real program with the real broker and settings manager; ring files
// written and decoded by the independent ring-image peer.

#include "ScalePlannerApp.h"
#include "ScalePlannerWorld.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace sptest {
namespace {

// Relative path below the defaults folder -> the peer's reading expected of it.
std::map<std::string, json> standardRings()
{
    // The four keys below the root, "/No Ring.rng" and the Focus and Iris paths, begin with a
    // slash, the same form filesBelow() gives its keys, so the two maps can be compared name by
    // name.
    std::map<std::string, json> rings;
    rings["/No Ring.rng"] = { { "type", 1 }, { "data", "0000" } };
    // One call adds three rings with the same name and distance, one per rotation variant. The
    // metric type numbers are 1, 6 and 8; imperial rings use the number one above, so 2, 7 and 9.
    const auto focus = [&](bool metric, float value, const std::string& name) {
        const char* variants[] = { "1 Standard", "2 Left-Handed", "3 Reversed" };
        const int types[] = { 1, 6, 8 };
        // Metric distances are stored in millimetres and imperial ones in tenths of an inch.
        // Rounding matters: 0.35f is slightly below 0.35, so the product is about 349.99999 and a
        // plain cast would give 349 instead of 350.
        const int close = int(std::lround(value * (metric ? 1000.0 : 10.0)));
        char data[5];
        // The distance is spelled as four hex digits, low byte first: 350 is 0x015e and becomes
        // "5e01", 3000 is 0x0bb8 and becomes "b80b". The buffer holds exactly those digits and the
        // terminator, so a value must stay within 16 bits.
        std::snprintf(data, sizeof data, "%02x%02x", close & 0xFF, close >> 8);
        for (int v = 0; v < 3; ++v) {
            const std::string path = std::string("/Focus/") + (metric ? "Metric/" : "Imperial/") + variants[v] + "/"
                                     + name + ".rng";
            rings[path] = { { "type", types[v] + (metric ? 0 : 1) }, { "data", data } };
        }
    };
    const std::pair<float, const char*> metric[] = { { 0.2f, "0.2 m" }, { 0.25f, "0.25 m" }, { 0.3f, "0.3 m" },
                                                     { 0.35f, "0.35 m" }, { 0.5f, "0.5 m" }, { 0.75f, "0.75 m" },
                                                     { 1.0f, "1 m" },     { 1.5f, "1.5 m" }, { 2.0f, "2 m" },
                                                     { 3.0f, "3 m" } };
    for (const auto& [value, name] : metric)
        focus(true, value, name);
    // Values are in inches, names in feet and inches: 78 is 6'6. The leading blanks are part of
    // the file name; with them a plain byte-wise sort of the names also gives ascending distance,
    // from 8 inches to 10 feet.
    const std::pair<float, const char*> imperial[]
        = { { 8.0f, "  8\"" }, { 9.0f, "  9\"" }, { 12.0f, " 1'" }, { 14.0f, " 1'2" }, { 15.0f, " 1'3" },
            { 20.0f, " 1'8" }, { 24.0f, " 2'" },  { 30.0f, " 2'6" }, { 42.0f, " 3'6" }, { 60.0f, " 5'" },
            { 78.0f, " 6'6" }, { 120.0f, "10'" } };
    for (const auto& [value, name] : imperial)
        focus(false, value, name);
    // Stop indexes on the table 0.7, 1, 1.4, 2, 2.8, ... 22, 32.
    rings["/Iris/T1.0 - 22.0.rng"] = { { "type", 4 }, { "open", 1000 }, { "end", 10000 }, { "irisFlags", 0 },
                                       { "name", "T1.0" } };
    // Open and end are a stop's index times 1000, counted from 0 at 0.7: 1.4 has index 2 and gives
    // 2000, 22 has index 10 and gives 10000.
    rings["/Iris/T1.4 - 22.0.rng"] = { { "type", 4 }, { "open", 2000 }, { "end", 10000 }, { "irisFlags", 0 },
                                       { "name", "T1.4" } };
    rings["/Iris/T2.0 - 22.0.rng"] = { { "type", 4 }, { "open", 3000 }, { "end", 10000 }, { "irisFlags", 0 },
                                       { "name", "T2.0" } };
    rings["/Iris/T2.8 - 22.0.rng"] = { { "type", 4 }, { "open", 4000 }, { "end", 10000 }, { "irisFlags", 0 },
                                       { "name", "T2.8" } };
    // The close position shows up as flag 1 and as CL in both the file name and the engraved name.
    // The end is 32, index 11. The name here is "T1 CL", not the "T1.0CL" that a ring made on
    // request gets for the same range.
    rings["/Iris/T1.0 - 32.0CL.rng"] = { { "type", 4 }, { "open", 1000 }, { "end", 11000 }, { "irisFlags", 1 },
                                         { "name", "T1 CL" } };
    return rings;
}

// Collects the regular files at any depth with their last write time, so that comparing two
// results reveals rewritten files as well as added and removed ones. The folder must exist,
// otherwise the iterator throws.
std::map<std::string, fs::file_time_type> filesBelow(const std::string& folder)
{
    std::map<std::string, fs::file_time_type> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The folder has to end with a slash. Cutting one character less than its length keeps
        // that slash as the first character of the key, as in "/Iris/T1.0 - 22.0.rng".
        if (entry.is_regular_file())
            files[entry.path().string().substr(folder.size() - 1)] = entry.last_write_time();
    }
    return files;
}

// Fixture with the ring descriptions that several tests hand to writeRing(). They are built anew
// on each call, so a test can change its copy freely.
class ScalePlannerTest : public ScalePlannerWorld {
protected:
    // A 0.45 m metric focus ring, a left-hand 2 ft 6 in ring and a custom focus ring.
    json metricRing() { return { { "kind", "focus" }, { "type", 1 }, { "close", 450 } }; }
    // Type 7 is the left-handed type 6 plus one for imperial, and 300 tenths of an inch are 30
    // inches, which is 2 ft 6 in.
    json feetRing() { return { { "kind", "focus" }, { "type", 7 }, { "close", 300 } }; }
    // The table has one inner point between a start and an end value, so a loaded ring is expected
    // to publish three entries, not one.
    json customRing()
    {
        return { { "kind", "custom" }, { "axis", 1 },   { "start", 0.0 }, { "points", { { 30000, 1.0 } } },
                 { "end", 2.0 },       { "flags", 0 }, { "name", "0.5" } };
    }
};

TEST_F(ScalePlannerTest, SubscribesItsEventsInOrder)
{
    // Compared as a sequence, since both order and repetition count: 1128 occurs twice, which a
    // set would hide. An event added to or moved in the program's list needs the same change here.
    const std::vector<uint32_t> expected
        = { 1103, 1105, 1121, 1126, 1128, 1115, 1120, 937,  1128, 1124, 1130, 1116, 1155, 1156, 1158, 1110, 1255, 1256,
            1257, 1267, 1270, 1279, 1281, 1282, 137,  141,  126,  127,  1102, 1167, 1174, 1175, 1176, 1260, 150,  151 };
    const auto events = scalePlannerEvents();
    EXPECT_EQ(std::vector<uint32_t>(events.begin(), events.end()), expected);
}

TEST_F(ScalePlannerTest, FirstStartWritesTheStandardRingFilesOnce)
{
    startProgram();
    const std::map<std::string, json> expected = standardRings();
    // 10 metric and 12 imperial distances in three variants make 66, plus five iris rings and the
    // empty ring. The check catches two entries of the expected table falling on the same path,
    // where one would silently replace the other.
    ASSERT_EQ(expected.size(), 72u);
    const auto files = filesBelow(defaultsFolder());
    // std::set keeps the names sorted, which std::set_difference requires of both its inputs.
    std::set<std::string> names;
    for (const auto& [name, time] : files)
        names.insert(name);
    std::set<std::string> expectedNames;
    for (const auto& [name, ring] : expected)
        expectedNames.insert(name);
    // Two separate differences let a failure print just the names that are absent or surplus, not
    // two lists of 72 paths.
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(expectedNames.begin(), expectedNames.end(), names.begin(), names.end(),
                        std::back_inserter(missing));
    std::set_difference(names.begin(), names.end(), expectedNames.begin(), expectedNames.end(),
                        std::back_inserter(extra));
    EXPECT_THAT(missing, testing::IsEmpty());
    EXPECT_THAT(extra, testing::IsEmpty());
    // The 8-inch left-hand ring keeps its two blanks and the inch sign.
    EXPECT_TRUE(fs::is_regular_file(defaultsFolder() + "/Focus/Imperial/2 Left-Handed/  8\".rng"));

    for (const auto& [name, ring] : expected) {
        SCOPED_TRACE(name);
        const json decoded = decode(defaultsFolder() + name);
        EXPECT_TRUE(decoded["crcOk"]);
        EXPECT_EQ(decoded["leadIn"], 0x4321);
        // Only the keys given in standardRings() are compared; further fields the peer decodes are
        // ignored.
        for (const auto& [key, value] : ring.items())
            EXPECT_EQ(decoded[key], value) << key;
    }

    // A second start rewrites none of the files, and completes a removed one.
    stopProgram();
    // One file at the top level and one in a subfolder are removed, so completion is checked at
    // both depths.
    fs::remove(defaultsFolder() + "No Ring.rng");
    fs::remove(defaultsFolder() + "Iris/T2.8 - 22.0.rng");
    // Taken after the removal and before the restart, so this snapshot lacks the two removed files
    // and holds the write times of the other 70.
    const auto before = filesBelow(defaultsFolder());
    startProgram();
    auto after = filesBelow(defaultsFolder());
    // erase() returns 1 for a key that was present, so a sum of 2 proves both files came back. It
    // must run before the comparison below, which then covers only the untouched files; a
    // rewritten one would differ in its write time.
    EXPECT_EQ(after.erase("/No Ring.rng") + after.erase("/Iris/T2.8 - 22.0.rng"), 2u);
    EXPECT_EQ(after, before);
}

// Power lost during the first start: the files it had written stay whole, and the next start
// writes the rest.
TEST_F(ScalePlannerTest, AStartKilledWhileWritingTheStandardFilesIsCompletedByTheNext)
{
    const std::map<std::string, json> expected = standardRings();
    // The process is launched here and then polled for its first file, because the kill has to
    // land while the start is still at work.
    program = start(SCALE_PLANNER_BINARY, "scale-planner");
    // The first file written: the kill comes while the others are being written.
    ASSERT_TRUE(eventually([&] { return fs::exists(defaultsFolder() + "No Ring.rng"); })) << program->log();
    // SIGKILL cannot be caught, so no handler or destructor gets to finish or tidy up a file that
    // is half written.
    program->signal(SIGKILL);
    // The killed process must be gone before the next one starts on the same folders, otherwise
    // two programs could be writing there at once.
    program->wait();
    program.reset();
    startProgram();
    std::set<std::string> names;
    for (const auto& [name, time] : filesBelow(defaultsFolder()))
        names.insert(name);
    for (const auto& [name, ring] : expected) {
        SCOPED_TRACE(name);
        // Fatal, since decoding a file that does not exist would say nothing about its checksum.
        ASSERT_TRUE(names.count(name));
        EXPECT_TRUE(decode(defaultsFolder() + name)["crcOk"]);
    }
    // With every expected name already found above, equal counts mean that nothing else is left in
    // the folder, such as a partial file under another name.
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_EQ(program->log().find("Error"), std::string::npos) << program->log();
}

TEST_F(ScalePlannerTest, DefaultsFolderThatCannotBeMadeIsReportedAndTheProgramRunsOn)
{
    // A regular file takes the place of a folder, so creating the directory fails whatever rights
    // the test runs with.
    fs::create_directories(root().path("/usr/share/jq-6"));
    std::ofstream(root().path("/usr/share/jq-6/defaults")) << "not a folder";
    startProgram();
    const std::string log = program->log();
    EXPECT_THAT(log, testing::HasSubstr("Could not create directory " + defaultsFolder() + ": "));
    // It still loads rings.
    writeRing(internalFolder(), "near", metricRing());
    pick(internalFolder(), "near.rng", gen::CustomRingAction::Use);
    settle();
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
}

TEST_F(ScalePlannerTest, ActionsThatUseAFileLoadAndPublishIt)
{
    startProgram();
    const std::string path = writeRing(internalFolder(), "near", metricRing());
    for (const gen::CustomRingAction action :
         { gen::CustomRingAction::Use, gen::CustomRingAction::Edit, gen::CustomRingAction::Print }) {
        SCOPED_TRACE(int(action));
        // The three variables checked below are reset on each pass. Without this the values left
        // by the previous action would satisfy the checks even if the current action loaded
        // nothing.
        setText(persistent.ActiveRingFileName, gen::VarActiveRingFileNameChanged, "");
        set(dynamic.PreMarkedRingMeter, gen::VarPreMarkedRingMeterChanged, 0.0f);
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        // Settling here takes up the events of the reset itself, among them the changed ring file
        // name, so that the ids collected after pick() belong to the load.
        settle();
        pick(internalFolder(), "near.rng", action);
        const std::vector<uint32_t> ids = settle();
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
        EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
        EXPECT_EQ(text(gui.PreMarkedRingString), "0.45m");
        EXPECT_EQ(text(persistent.ActiveRingFileName), shared(path));
        EXPECT_EQ(text(mem<gen::MemSemiPersistent>().MruCustomRingFileList[0].FileName), shared(path));
        // The same file is loaded on all three passes and still takes one place in the recent
        // list: a repeated path is not added again.
        EXPECT_EQ(mem<gen::MemSemiPersistent>().MruCustomRingFileListSize, 1);
        EXPECT_GE(count(ids, gen::VarActiveRingFileNameChanged), 1);
    }
    // An imperial left-hand ring: the knob's rotation follows it.
    writeRing(internalFolder(), "feet", feetRing());
    // internalFolder() already ends with a slash, so this path has a doubled one, and the ring has
    // to load all the same.
    pick(internalFolder() + "/", "feet.rng", gen::CustomRingAction::Use);
    settle();
    EXPECT_EQ(dynamic.PreMarkedRingFeet, 2);
    // 300 tenths are 30 inches, split into 2 feet and a remainder of 6 inches.
    EXPECT_NEAR(dynamic.PreMarkedRingInch, 6.0f, 0.01f);
    EXPECT_EQ(persistent.GuiRotate, 1);
    EXPECT_EQ(mem<gen::MemSemiPersistent>().MruCustomRingFileListSize, 2);
}

TEST_F(ScalePlannerTest, OtherActionsAndOtherBrowsersLoadNothing)
{
    startProgram();
    writeRing(internalFolder(), "near", metricRing());
    for (const gen::CustomRingAction action :
         { gen::CustomRingAction::None, gen::CustomRingAction::EditUse, gen::CustomRingAction::Export,
           gen::CustomRingAction::Import, gen::CustomRingAction::Create }) {
        SCOPED_TRACE(int(action));
        pick(internalFolder(), "near.rng", action);
        settle();
        EXPECT_EQ(text(persistent.ActiveRingFileName), "");
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::NoResult);
    }
    // A selection in another program's browser is not ours. (Settling sets the action back
    // to None once the selection is handled.)
    for (const gen::FileBrowserType type : { gen::FileBrowserType::LensFiles, gen::FileBrowserType::NoType }) {
        planner.CustomRingAction = gen::CustomRingAction::Use;
        gui.FileBrowserType = type;
        // The path is written without an event and the name with one. The name's change is what
        // announces the selection, so action, browser type and path have to be in place before it.
        sharedtext::write(gui.FileBrowserSelectionPath, internalFolder());
        setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "near.rng");
        settle();
        EXPECT_EQ(text(persistent.ActiveRingFileName), "");
    }
    // Picked in the custom-ring browser, the selection itself loads.
    gui.FileBrowserType = gen::FileBrowserType::CustomRingFiles;
    // The folder is still the one written in the loop and the name is the same text as before. The
    // browser type is what differs, so it alone decides that this selection loads.
    planner.CustomRingAction = gen::CustomRingAction::Use;
    setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "near.rng");
    settle();
    EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
}

// The user reads why in the language of the unit, German here; the log keeps the English.
TEST_F(ScalePlannerTest, ABadFileFailsAndThePreviousRingStays)
{
    // Set before the start, so the program runs in German from its first message.
    persistent.Language = gen::Language::German;
    startProgram();
    const std::string good = writeRing(internalFolder(), "near", metricRing());
    pick(internalFolder(), "near.rng", gen::CustomRingAction::Use);
    settle();
    // Fatal, because each case below is judged by this ring still being in place.
    ASSERT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);

    // The checksum is stored with its bytes in the wrong order. The distance of 900 differs from
    // the good ring's 450, so a load that ignored the checksum would show as 0.9 m.
    json damaged = { { "kind", "focus" }, { "type", 1 }, { "close", 900 }, { "crcOrder", "low-first" } };
    writeRing(internalFolder(), "damaged", damaged);
    fs::create_directories(root().path("/elsewhere"));
    writeRing(root().path("/elsewhere"), "outside", metricRing());
    fs::create_symlink(root().path("/elsewhere/outside.rng"), internalFolder() + "link.rng");
    // Read like files, a FIFO would hold the program for good and a huge file fill its memory:
    // neither is read (here a good ring followed by more than a ring file holds).
    ASSERT_EQ(mkfifo((internalFolder() + "pipe.rng").c_str(), 0644), 0);
    testsupport::writeFile(internalFolder() + "padded.rng", testsupport::readFile(good) + std::string(4096, '\0'));
    // Custom tables a scale cannot be drawn from: points out of order (also two values at one
    // place), and values that are no finite number ("nan" and "inf" as the peer spells them).
    const auto custom = [](json start, json points, json end) {
        return json { { "kind", "custom" }, { "axis", 1 }, { "start", start }, { "points", points },
                      { "end", end },       { "flags", 64 }, { "name", "bad" } };
    };
    writeRing(internalFolder(), "backwards", custom(0.0, { { 40000, 1.0 }, { 20000, 0.5 } }, 2.0));
    // Equal positions are refused like descending ones: encoder values must rise strictly from
    // point to point.
    writeRing(internalFolder(), "one place", custom(0.0, { { 20000, 1.0 }, { 20000, 0.5 } }, 2.0));
    writeRing(internalFolder(), "nan start", custom("nan", { { 20000, 0.5 } }, 2.0));
    writeRing(internalFolder(), "inf end", custom(0.0, { { 20000, 0.5 } }, "inf"));
    writeRing(internalFolder(), "nan point", custom(0.0, { { 20000, "nan" } }, 2.0));
    // A ring for an axis the unit does not have.
    json ninth = custom(0.0, { { 20000, 0.5 } }, 2.0);
    // Everything but the axis is valid, so the refusal can only come from the axis number.
    ninth["axis"] = 9;
    writeRing(internalFolder(), "axis 9", ninth);
    struct Case {
        std::string folder;
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        { internalFolder(), "damaged.rng", "Prüfsummenfehler" },
        { internalFolder(), "missing.rng", "Ring wird von diesem Gerät nicht unterstützt" },
        { internalFolder(), "pipe.rng", "Ring wird von diesem Gerät nicht unterstützt" },
        { internalFolder(), "padded.rng", "Ring wird von diesem Gerät nicht unterstützt" },
        { internalFolder(), "backwards.rng", "Die Punkte des eigenen Rings sind nicht in Reihenfolge" },
        { internalFolder(), "one place.rng", "Die Punkte des eigenen Rings sind nicht in Reihenfolge" },
        { internalFolder(), "nan start.rng",
          "Der eigene Ring enthält einen Wert, der keine endliche Zahl ist" },
        { internalFolder(), "inf end.rng",
          "Der eigene Ring enthält einen Wert, der keine endliche Zahl ist" },
        { internalFolder(), "nan point.rng",
          "Der eigene Ring enthält einen Wert, der keine endliche Zahl ist" },
        { internalFolder(), "axis 9.rng", "Der Ring ist für eine Achse, die dieses Gerät nicht hat" },
        // Only the ring folders are read, links resolved.
        { root().path("/elsewhere"), "outside.rng", "Datei liegt außerhalb der Ringordner" },
        { internalFolder(), "../../../elsewhere/outside.rng", "Datei liegt außerhalb der Ringordner" },
        { internalFolder(), "link.rng", "Datei liegt außerhalb der Ringordner" },
    };
    // The result is reset before each pick, so a failure left by the previous case cannot pass for
    // this one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        pick(c.folder, c.name, gen::CustomRingAction::Use);
        settle();
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "Datei konnte nicht geladen werden:\n" + c.reason);
        EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
        // Several refused files hold the same 0.45 m ring as the good one, among them padded.rng,
        // outside.rng and link.rng. For those the distance would look right even after a load, and
        // only the file name tells the difference.
        EXPECT_EQ(text(persistent.ActiveRingFileName), shared(good));
    }
    EXPECT_THAT(program->log(), testing::HasSubstr("Could not load file: Checksum error"));
}

// A ring's name comes from its file: on the screen a control byte is the replacement character
// (drawn as the font's box), in the log an escape.
TEST_F(ScalePlannerTest, ARingNameWithControlBytesIsShownWithReplacementCharacters)
{
    startProgram();
    // The name holds two control bytes, an escape and a line feed, around the printable "[2J".
    const json named = { { "kind", "custom" }, { "axis", 1 }, { "start", 0.0 }, { "points", { { 20000, 0.5 } } },
                         { "end", 2.0 },       { "flags", 64 }, { "name", "\x1b[2J\n" } };
    writeRing(internalFolder(), "named", named);
    pick(internalFolder(), "named.rng", gen::CustomRingAction::Use);
    settle();
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success) << text(gui.LastCommandResultText);
    // Each control byte becomes one U+FFFD and the printable characters stay, so the escape
    // sequence is visible but without effect.
    EXPECT_EQ(text(gui.PreMarkedRingString), "\uFFFD[2J\uFFFD");
    EXPECT_THAT(program->log(), testing::Not(testing::HasSubstr("\x1b")));
}

TEST_F(ScalePlannerTest, ActiveRingIsLoadedAtStartUnlessPremarkedRingsAreDetected)
{
    const std::string path = writeRing(internalFolder(), "near", metricRing());
    // No program is running yet, so the stored name is written without an event; it is read at the
    // start.
    sharedtext::write(persistent.ActiveRingFileName, path);
    persistent.PreMarkedRingAutoDet = 1;
    startProgram();
    EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.0f);
    stopProgram();

    persistent.PreMarkedRingAutoDet = 0;
    startProgram();
    EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    stopProgram();

    // A stored name outside the ring folders is refused like a damaged file.
    fs::create_directories(root().path("/elsewhere"));
    // A ring of another kind and distance, in a valid file: its location is the only ground for
    // refusing it.
    const std::string outside = writeRing(root().path("/elsewhere"), "outside", feetRing());
    sharedtext::write(persistent.ActiveRingFileName, outside);
    startProgram();
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    // This is the value the previous run published. The variables outlive the program, and a
    // refused ring must not clear them.
    EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
}

TEST_F(ScalePlannerTest, PremarkedRingLoadedWhileEditingIsPublishedAsCustom)
{
    startProgram();
    writeRing(internalFolder(), "near", metricRing());
    set(planner.RingProgrammingEditingActive, gen::VarRingProgrammingEditingActiveChanged, 1);
    // The program has to have handled the editing flag before the file is picked, otherwise the
    // load could be treated as ordinary use.
    settle();
    pick(internalFolder(), "near.rng", gen::CustomRingAction::Edit);
    settle();
    EXPECT_EQ(planner.RingProgrammingAxis, gen::Axis::Focus);
    // Fatal, as the entries are read by index below. A pre-marked ring has no table of its own, so
    // it becomes two points at the ends of the 16-bit encoder range, with its 0.45 m at 65535.
    ASSERT_EQ(planner.RingTableValueListSize, 2);
    EXPECT_EQ(planner.RingTableValueList[0].EncoderValue, 0);
    EXPECT_EQ(planner.RingTableValueList[1].EncoderValue, 65535);
    EXPECT_NEAR(planner.RingTableValueList[1].EngravedValue, 0.45f, 1e-4f);
    // While editing, no result is shown and the knob keeps what it drives.
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::NoResult);
    EXPECT_FLOAT_EQ(dynamic.PreMarkedRingMeter, 0.0f);
}

TEST_F(ScalePlannerTest, EndOfProgrammingOrExportDropsTheCustomRing)
{
    startProgram();
    writeRing(internalFolder(), "custom", customRing());
    pick(internalFolder(), "custom.rng", gen::CustomRingAction::Use);
    settle();
    ASSERT_EQ(planner.CustomRingActive, 1);
    // Start value, one inner point and end value.
    ASSERT_EQ(planner.RingTableValueListSize, 3);

    set(persistent.PreMarkedRingAutoDet, gen::VarPreMarkedRingAutoDetChanged, 1);
    settle();
    // Both flags go through the same steps: raised, settled, lowered. It is the fall that ends the
    // custom ring's use.
    for (const auto& [flag, event] : { std::pair { &planner.RingProgrammingActive, gen::VarRingProgrammingActiveChanged },
                                       std::pair { &planner.SvgExportActive, gen::VarSvgExportActiveChanged } }) {
        // Set again on each pass, since the first pass has cleared it; without this the second
        // flag would have nothing to drop.
        planner.CustomRingActive = 1;
        set(*flag, event, 1);
        // Takes up the events of the rising flag, so the counts below cover only those caused by
        // its fall.
        settle();
        set(*flag, event, 0);
        const std::vector<uint32_t> ids = settle();
        EXPECT_EQ(planner.CustomRingActive, 0);
        EXPECT_EQ(count(ids, gen::VarCustomRingActiveChanged), 1);
        // The 1-Wire manager's cue, the variable itself unchanged.
        EXPECT_EQ(count(ids, gen::VarPreMarkedRingAutoDetChanged), 1);
        EXPECT_EQ(persistent.PreMarkedRingAutoDet, 1);
    }
}

TEST_F(ScalePlannerTest, IrisRingCreation)
{
    startProgram();
    planner.RingCreateIrisOpen = 1.0f;
    planner.RingCreateIrisEnd = 32.0f;
    planner.RingCreateIrisHasClose = 1;
    // The request goes last: opening, end and close flag must be set before it, because they
    // describe the ring to be made.
    request(planner.RingCreateIrisStart, gen::VarRingCreateIrisStartChanged);
    settle();
    const std::string file = internalFolder() + "/Iris/T1.0 - 32.0CL.rng";
    ASSERT_TRUE(fs::is_regular_file(file)) << program->log();
    const json decoded = decode(file);
    EXPECT_TRUE(decoded["crcOk"]);
    EXPECT_EQ(decoded["type"], 4);
    // 1.0 has index 1 in the stop table and 32 has index 11, each times 1000.
    EXPECT_EQ(decoded["open"], 1000);
    EXPECT_EQ(decoded["end"], 11000);
    EXPECT_EQ(decoded["irisFlags"], 1);
    EXPECT_EQ(decoded["name"], "T1.0CL");

    planner.RingCreateIrisOpen = 2.8f;
    planner.RingCreateIrisEnd = 22.0f;
    planner.RingCreateIrisHasClose = 0;
    request(planner.RingCreateIrisStart, gen::VarRingCreateIrisStartChanged);
    settle();
    const json open = decode(internalFolder() + "/Iris/T2.8 - 22.0.rng");
    EXPECT_EQ(open["open"], 4000);
    EXPECT_EQ(open["irisFlags"], 0);
    EXPECT_EQ(open["name"], "T2.8");

    // A folder in the file's place: the log names the file by its path, one separator a step.
    fs::create_directories(internalFolder() + "/Iris/T4.0 - 22.0.rng/inside");
    // End 22.0 and no close position still stand from the request before, which gives the file
    // name that the folder above occupies.
    planner.RingCreateIrisOpen = 4.0f;
    request(planner.RingCreateIrisStart, gen::VarRingCreateIrisStartChanged);
    settle();
    const std::string log = program->log();
    const size_t failed = log.find("Could not save ring file ");
    // Fatal, because substr() throws when given npos as its start.
    ASSERT_NE(failed, std::string::npos) << log;
    // Cut down to the one message, up to its line end, so that a double slash elsewhere in the log
    // does not fail the last check.
    const std::string line = log.substr(failed, log.find('\n', failed) - failed);
    EXPECT_THAT(line, testing::HasSubstr("/RINGS/Iris/T4.0 - 22.0.rng: Is a directory"));
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("//")));
}

} // namespace
} // namespace sptest
