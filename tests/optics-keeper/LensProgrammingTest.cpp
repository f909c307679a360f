// Lens programming in the real optics-keeper: this process plays the wizard pages (the
// variables of MemLensProgramming and MemLens with their events) and the CAN manager (the
// motors' positions and calibration, their events); saved lens files are read by the
// independent peer.

#include "LensState.h"
#include "LensTable.h"
#include "UnitConversions.h"
#include "OpticsKeeperWorld.h"
#include "ProgrammingWorld.h"
#include "ScaleTable.h"
#include "SharedText.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAreArray;

namespace oktest {
namespace {

struct Point {
    int encoder;
    std::string text;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p)
{
    return out << "{" << p.encoder << ", \"" << p.text << "\"}";
}

std::vector<Point> points(const gen::LensTable& table)
{
    std::vector<Point> result;
    for (int i = 0; i < table.LensTableValueListSize && i < 256; ++i)
        result.push_back({ table.LensTableValueList[i].EncoderValue,
                           text(table.LensTableValueList[i].PrimaryEngravedValueAsString) });
    return result;
}

// The points of a table record as the peer read them.
std::vector<Point> readPoints(const json& record)
{
    std::vector<Point> read;
    for (const json& e : record["entries"]) {
        // An odd count of nibbles ends in a blank.
        std::string t = e["text"];
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        read.push_back({ int(e["abs"]), t });
    }
    return read;
}

std::string fileText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class Programming : public ProgrammingWorld {};

// ---- A new lens ------------------------------------------------------------------------------

TEST_F(Programming, ANewMetricLensTakesOverTheInputsAndProgramsFocusFromInfinity)
{
    persistent.KnobAssignment = gen::Axis::Zoom;
    persistent.SliderAssignment = gen::Axis::Focus;
    persistent.ForcePadAssignment = gen::Axis::Off;
    persistent.KnobLock = 1;
    persistent.SliderLock = 0;
    persistent.ForcePadLock = 1;
    writeLens(internalFolder(), "Prime 50", lensFile({ description("KOVA Prime 50", "KOVA", 50), scale(1,
        { bound(4000), entry("1", 0xF7, 20000), bound(60000) }, { { "kind", 0 }, { "limits", { 4000, 60000 } } }) }));
    start();

    // Prepare puts the wizard's variables back.
    vars.LensProgrammingBrand = gen::LensBrand::Zeiss;
    sharedtext::write(vars.LensProgrammingType, "Old");
    sharedtext::write(vars.LensProgrammingSerialNumber, "5");
    sharedtext::write(vars.LensProgrammingBrandTemp_Local, "Zeiss");
    vars.LensProgrammingUnit = gen::LenUnit::Feet;
    vars.LensProgrammingAxisStage = 9;
    vars.LensProgrammingFocalLength = gen::FocalLength(5);
    vars.LensProgrammingFocalLength_Local = 77;
    vars.LensProgrammingActiveAxis = gen::SteeringAxis::Iris;
    request(vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
    EXPECT_EQ(vars.LensProgrammingBrand, gen::LensBrand::KOVA);
    EXPECT_EQ(text(vars.LensProgrammingType), "");
    EXPECT_EQ(text(vars.LensProgrammingSerialNumber), "");
    EXPECT_EQ(text(vars.LensProgrammingBrandTemp_Local), "");
    EXPECT_EQ(vars.LensProgrammingUnit, gen::LenUnit::Meter);
    EXPECT_EQ(vars.LensProgrammingAxisStage, 1);
    EXPECT_EQ(vars.LensProgrammingFocalLength, gen::FocalLength(0));
    EXPECT_EQ(vars.LensProgrammingFocalLength_Local, 0);
    EXPECT_EQ(vars.LensProgrammingActiveAxis, gen::SteeringAxis::None);

    // A lens, a custom ring and the camera's raw tables are in place; beginning clears them.
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Prime 50.tab");
    settle();
    ASSERT_TRUE(lens.LensTableFocusMeter.TableActive);
    mem<gen::MemScalePlanner>().CustomRingActive = 1;
    lens.LensTableIrisRawSize = 12;
    lens.LensTableIrisRaw[0] = 0x55;
    testsupport::LogMark log(program->logFile());
    set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 1);
    settle();
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Focus);
    EXPECT_EQ(persistent.SliderAssignment, gen::Axis::Iris);
    EXPECT_EQ(persistent.ForcePadAssignment, gen::Axis::Zoom);
    EXPECT_FALSE(persistent.KnobLock || persistent.SliderLock || persistent.ForcePadLock);
    for (const gen::LensTable* t :
         { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial, &lens.LensTableIris, &lens.LensTableZoom })
        EXPECT_FALSE(t->TableActive);
    EXPECT_FALSE(lens.LensTableDescription.TableActive);
    EXPECT_EQ(lens.LensTableIrisRawSize, 0);
    EXPECT_EQ(lens.LensTableIrisRaw[0], 0);
    EXPECT_FALSE(mem<gen::MemScalePlanner>().CustomRingActive);
    EXPECT_TRUE(log.contains("knob Zoom (lock on), slider Focus (lock off), force pad Off (lock on)")) << log.text();

    selectAxis(gen::SteeringAxis::Focus);
    EXPECT_EQ(vars.LensProgrammingAxisStage, 1);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, 0.5f);
    vars.LensProgrammingLineEngraved = 1;
    vars.LensProgrammingValueEngraved = 1;

    // The motor stands in its upper half: infinity goes to the mirrored position, at the low end.
    setPointAt(Motor::Focus, 9000);
    const gen::LensTable& table = lens.LensTableFocusMeter;
    EXPECT_THAT(points(table), ElementsAreArray<Point>({ { 1000, "" }, { 3000, "\u221e" }, { 11001, "" } }));
    EXPECT_TRUE(table.TableActive);
    EXPECT_EQ(table.LensTableLowerBound, 1000);
    EXPECT_EQ(table.LensTableUpperBound, 11000);
    EXPECT_EQ(table.LensTableValueList[1].EngravedValue, 4294967296.0f);
    EXPECT_EQ(table.LensTableValueList[1].TableEntryFlags, 3);
    EXPECT_EQ(motors.FocusSideSet, gen::MotorSide::Left);
    EXPECT_EQ(vars.LensProgrammingAxisStage, 2);

    // The grid of distances.
    const struct {
        float from;
        bool down;
        float to;
        bool further;
    } grid[] = {
        { 4.99f, false, 5.0f, true }, { 5.0f, false, 5.1f, true },   { 5.0f, true, 4.99f, true },
        { 10.0f, true, 9.9f, true },  { 0.01f, true, 0.01f, false }, { 9999.0f, false, 9999.0f, false },
    };
    for (const auto& g : grid) {
        SCOPED_TRACE(testing::Message() << g.from << (g.down ? " down" : " up"));
        vars.LensProgrammingValueMeter = g.from;
        g.down ? down() : up();
        EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, g.to);
        EXPECT_EQ(bool(g.down ? vars.LensProgrammingDecrementPossible : vars.LensProgrammingIncrementPossible),
                  g.further);
    }

    vars.LensProgrammingValueMeter = 5.0f;
    setPointAt(Motor::Focus, 5000);
    vars.LensProgrammingValueMeter = 2.0f;
    setPointAt(Motor::Focus, 8000);
    const std::vector<Point> three { { 1000, "" }, { 3000, "\u221e" }, { 5000, "5" }, { 8000, "2" }, { 11001, "" } };
    EXPECT_THAT(points(table), ElementsAreArray(three));
    EXPECT_EQ(table.LensTableValueList[2].EngravedValue, 5000.0f);
    EXPECT_EQ(table.LensTableValueList[3].TableEntryFlags, 7);
    EXPECT_EQ(vars.LensProgrammingAxisStage, 4);
    // A distance already there is not added again.
    EXPECT_TRUE(vars.LensProgrammingValueAlreadyAdded);
    setPoint();
    EXPECT_THAT(points(table), ElementsAreArray(three));
    EXPECT_TRUE(vars.LensProgrammingValueAlreadyAdded);

    // After a step by hand the value stays until the motor has gone 100 steps.
    up();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, 2.01f);
    EXPECT_FALSE(vars.LensProgrammingValueAlreadyAdded);
    move(Motor::Focus, 7950);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, 2.01f);
    move(Motor::Focus, 7900);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, 2.0f);
    // Between 5 m and 2 m, in the reciprocal: 1 / (1/2000 - 1500 * 0.0003 / 3000) = 2857 mm.
    move(Motor::Focus, 6500);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueMeter, 2.9f);

    // Infinity stays while other points exist.
    move(Motor::Focus, 3000);
    deletePoint();
    EXPECT_THAT(points(table), ElementsAreArray(three));
    move(Motor::Focus, 5000);
    testsupport::LogMark deletion(program->logFile());
    deletePoint();
    EXPECT_THAT(points(table), ElementsAreArray<Point>({ { 1000, "" }, { 3000, "\u221e" }, { 8000, "2" }, { 11001, "" } }));
    // The log names a mark in metres as the scale shows it.
    EXPECT_TRUE(deletion.contains("Deleting focus value: EncoderValue: 5000, Engraved Value: 5m\n")) << deletion.text();
}

TEST_F(Programming, ImperialFocusStepsByInchesAndShowsFeetFromTwoFeet)
{
    start();
    begin();
    vars.LensProgrammingUnit = gen::LenUnit::Feet;
    selectAxis(gen::SteeringAxis::Focus);
    setPointAt(Motor::Focus, 3000);
    EXPECT_TRUE(lens.LensTableFocusImperial.TableActive);
    EXPECT_FALSE(lens.LensTableFocusMeter.TableActive);
    // Below half the range nothing is mirrored.
    EXPECT_EQ(lens.LensTableFocusImperial.LensTableValueList[1].EncoderValue, 3000);

    vars.LensProgrammingValueFeet = 0;
    vars.LensProgrammingValueInch = 22.0f;
    up();
    EXPECT_EQ(vars.LensProgrammingValueFeet, 0);
    EXPECT_EQ(vars.LensProgrammingValueInch, 23.0f);
    up();
    EXPECT_EQ(vars.LensProgrammingValueFeet, 2);
    EXPECT_EQ(vars.LensProgrammingValueInch, 0.0f);

    const struct {
        int inches;
        int up;
        int down;
    } steps[] = { { 30, 31, 29 },    { 60, 63, 59 },    { 61, 64, 58 },    { 120, 126, 117 },
                  { 121, 127, 115 }, { 180, 192, 174 }, { 181, 193, 169 } };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.inches);
        for (const bool isDown : { false, true }) {
            vars.LensProgrammingValueFeet = 0;
            vars.LensProgrammingValueInch = float(s.inches);
            isDown ? down() : up();
            EXPECT_EQ(vars.LensProgrammingValueFeet * 12 + int(vars.LensProgrammingValueInch), isDown ? s.down : s.up);
        }
    }

    // Ten feet six inches: feet in the primary text, inches in the secondary.
    vars.LensProgrammingValueFeet = 10;
    vars.LensProgrammingValueInch = 6.0f;
    setPointAt(Motor::Focus, 6000);
    const gen::ScaleValues& point = lens.LensTableFocusImperial.LensTableValueList[2];
    EXPECT_EQ(text(point.PrimaryEngravedValueAsString), "10");
    EXPECT_EQ(text(point.SecondaryEngravedValueAsString), "6");
    EXPECT_NEAR(point.EngravedValue, 126 * 25.4f, 0.01f);
}

TEST_F(Programming, IrisStepsAlongTheFullStopsAndFinelyBelowTheFirstPoint)
{
    start();
    begin();
    selectAxis(gen::SteeringAxis::Iris);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 2.0f);
    setPointAt(Motor::Iris, 2000);
    const gen::LensTable& table = lens.LensTableIris;
    EXPECT_THAT(points(table), ElementsAreArray<Point>({ { 1000, "" }, { 2000, "2" }, { 11001, "" } }));
    EXPECT_EQ(table.LensTableValueList[1].EngravedValue, 2000.0f);
    EXPECT_EQ(table.LensTableValueList[1].TableEntryFlags, 7);

    const struct {
        float from;
        bool down;
        float to;
    } stops[] = { { 4.5f, true, 2.8f }, { 4.5f, false, 5.6f }, { 4.0f, true, 2.8f }, { 4.0f, false, 5.6f } };
    for (const auto& s : stops) {
        SCOPED_TRACE(testing::Message() << s.from << (s.down ? " down" : " up"));
        vars.LensProgrammingValueIris = s.from;
        s.down ? down() : up();
        EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, s.to);
    }

    for (const auto& [stop, position] : { std::pair { 4.0f, 4000 }, { 5.6f, 6000 }, { 128.0f, 9000 } }) {
        vars.LensProgrammingValueIris = stop;
        setPointAt(Motor::Iris, position);
    }
    EXPECT_THAT(points(table), ElementsAreArray<Point>({ { 1000, "" },
                                                         { 2000, "2" },
                                                         { 4000, "4" },
                                                         { 6000, "5.6" },
                                                         { 9000, "CL" },
                                                         { 11001, "" } }));
    EXPECT_EQ(table.LensTableValueList[4].EngravedValue, 128000.0f);

    // Below the first point the value opens in tenths.
    move(Motor::Iris, 1500);
    EXPECT_TRUE(vars.LensProgrammingValueVisible);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 1.9f);
    down();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 1.8f);
}

TEST_F(Programming, ALensWhoseWidestStopIsNoFullStopShowsItBelowItsFirstPoint)
{
    start();
    begin();
    selectAxis(gen::SteeringAxis::Iris);
    // Before the first point the value steps in tenths.
    for (int i = 0; i < 7; ++i)
        down();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 1.3f);
    setPointAt(Motor::Iris, 2000);
    EXPECT_EQ(text(lens.LensTableIris.LensTableValueList[1].PrimaryEngravedValueAsString), "1.3");
    vars.LensProgrammingValueIris = 2.8f;
    move(Motor::Iris, 1500);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 1.3f);
    EXPECT_FALSE(vars.LensProgrammingDecrementPossible);
    EXPECT_FALSE(vars.LensProgrammingIncrementPossible);
    down();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueIris, 1.3f);
    EXPECT_FALSE(vars.LensProgrammingDecrementPossible);
}

TEST_F(Programming, ZoomIsDrivenByTheReversedSliderAndGivesTheLensItsRange)
{
    start();
    begin();
    identity("Fujinon", "Cabrio", gen::FocalLength(0), "77");
    EXPECT_TRUE(vars.LensProgrammingSerialNumberValid);
    EXPECT_EQ(text(lens.LensFileSave), "Fujinon Cabrio ZOOM 77");

    selectAxis(gen::SteeringAxis::Zoom);
    EXPECT_EQ(persistent.SliderAssignment, gen::Axis::Zoom);
    EXPECT_TRUE(persistent.SliderReverse);
    EXPECT_TRUE(persistent.ZoomTableInverted);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 20.0f);
    up();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 20.5f);

    vars.LensProgrammingValueZoom = 20.3f;
    setPointAt(Motor::Zoom, 2000);
    EXPECT_THAT(points(lens.LensTableZoom), ElementsAreArray<Point>({ { 1000, "" }, { 2000, "20.3" }, { 11001, "" } }));
    EXPECT_TRUE(lens.LensTableZoom.LensTableMotorAtLeftSide);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 20.8f);
    // Without points the step is half a millimetre again.
    deletePoint();
    EXPECT_EQ(lens.LensTableZoom.LensTableValueListSize, 2);
    up();
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 21.3f);

    vars.LensProgrammingValueZoom = 24.0f;
    setPointAt(Motor::Zoom, 2000);
    vars.LensProgrammingValueZoom = 290.0f;
    setPointAt(Motor::Zoom, 9000);
    EXPECT_THAT(points(lens.LensTableZoom),
                ElementsAreArray<Point>({ { 1000, "" }, { 2000, "24" }, { 9000, "290" }, { 11001, "" } }));
    // Linear between 24 at 2000 and 290 at 9000, two significant digits.
    move(Motor::Zoom, 2353);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 37.0f);
    move(Motor::Zoom, 4616);
    EXPECT_FLOAT_EQ(vars.LensProgrammingValueZoom, 120.0f);

    finish();
    EXPECT_EQ(text(lens.LensFileSave), "Fujinon Cabrio 24-290 77");
}

// ---- Saving ----------------------------------------------------------------------------------

TEST_F(Programming, SavingWritesTheProgrammedTablesAndNeverOverAFileUnasked)
{
    start();
    begin();
    identity("KOVA", "Master Anamorphic", gen::FocalLength(22), "4711");
    // The name is cut to the 28 characters of the save name.
    EXPECT_EQ(text(lens.LensFileSave), "KOVA Master Anamorphic 50 47");
    programFocus();
    finish();
    selectAxis(gen::SteeringAxis::Iris);
    setPointAt(Motor::Iris, 2000);
    vars.LensProgrammingValueIris = 4.0f;
    setPointAt(Motor::Iris, 5000);
    finish();
    selectAxis(gen::SteeringAxis::None);

    accept();
    EXPECT_TRUE(lens.LensFileSaveSuccessful);
    EXPECT_FALSE(device.FileAlreadyExists);
    const std::string file = internalFolder() + "KOVA Master Anamorphic 50 47.tab";
    ASSERT_TRUE(fs::exists(file)) << program->log();
    const json decoded = decode(file)["chunks"][0]["records"];
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0]["name"], "KOVA Master Anamorphic 50 4711");
    EXPECT_EQ(decoded[0]["serial"], "4711");
    EXPECT_EQ(decoded[0]["brand"], "KOVA");
    EXPECT_EQ(decoded[0]["focal"], 50);
    EXPECT_EQ(decoded[0]["feet"], false);
    EXPECT_EQ(decoded[1]["type"], 1);
    EXPECT_EQ(decoded[2]["type"], 3);
    for (const auto& [record, table] :
         { std::pair { decoded[1], &lens.LensTableFocusMeter }, std::pair { decoded[2], &lens.LensTableIris } }) {
        EXPECT_TRUE(record["crc_ok"]);
        const std::vector<Point> read = readPoints(record);
        // The peer leaves the bounds as they are written: the upper one without the + 1.
        std::vector<Point> programmed = points(*table);
        programmed.back().encoder -= 1;
        EXPECT_THAT(read, ElementsAreArray(programmed));
    }

    // Asked again, the file exists: nothing is written until overwriting is confirmed.
    std::ofstream(file, std::ios::binary) << "old";
    accept();
    EXPECT_TRUE(device.FileAlreadyExists);
    EXPECT_FALSE(lens.LensFileSaveSuccessful);
    EXPECT_EQ(fileText(file), "old");
    save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    EXPECT_TRUE(lens.LensFileSaveSuccessful);
    EXPECT_FALSE(device.FileAlreadyExists);
    EXPECT_EQ(decode(file)["chunks"][0]["records"].size(), 3u);

    // An empty name and names that are no plain file name are refused, and so is a write that
    // fails: each shows as a failed command with its reason.
    struct Refused {
        std::string name;
        const char* shown;
    };
    const Refused refused[] = {
        { "", "The lens file has no name: nothing is saved." },
        { "..", "The lens file name \"..\" is no file name." },
        { "../Escaped", "The lens file name \"../Escaped\" is no file name." },
        { "MVR/Inner", "The lens file name \"MVR/Inner\" is no file name." },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        gui.LastCommandResult = gen::CommandResult::NoResult;
        setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, "");
        setText(lens.LensFileSave, gen::VarLensFileSaveChanged, r.name);
        save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
        EXPECT_FALSE(lens.LensFileSaveSuccessful);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), r.shown);
    }
    EXPECT_FALSE(fs::exists(root().path("/home/root/Escaped.tab")));
    // In the language of the unit.
    set(persistent.Language, gen::VarLanguageChanged, gen::Language::German);
    setText(lens.LensFileSave, gen::VarLensFileSaveChanged, "MVR/Inner");
    save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    EXPECT_EQ(text(gui.LastCommandResultText), "Der Objektivdateiname \"MVR/Inner\" ist kein Dateiname.");
    set(persistent.Language, gen::VarLanguageChanged, gen::Language::English);
    fs::remove_all(internalFolder());
    std::ofstream(root().path("/home/root//MVR")) << "a file";
    setText(lens.LensFileSave, gen::VarLensFileSaveChanged, "New");
    accept();
    EXPECT_FALSE(lens.LensFileSaveSuccessful);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "The lens file \"New\" could not be written.");
    fs::remove(root().path("/home/root//MVR"));
    fs::create_directories(internalFolder());
}

TEST_F(Programming, ASaveWithoutAnyProgrammedScaleIsRefusedAndLeavesAGoodFileAlone)
{
    start();
    begin();
    identity("KOVA", "Prime", gen::FocalLength(22), "4711");
    const std::string file = internalFolder() + "KOVA Prime 50 4711.tab";
    std::ofstream(file, std::ios::binary) << "a good lens";
    const auto refused = [&](uint8_t& trigger, uint32_t event) {
        gui.LastCommandResult = gen::CommandResult::NoResult;
        save(trigger, event);
        EXPECT_FALSE(lens.LensFileSaveSuccessful);
        // Refused before the question whether to overwrite: there is nothing to write.
        EXPECT_FALSE(device.FileAlreadyExists);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "No scale of the lens is programmed: nothing is saved.");
        EXPECT_EQ(fileText(file), "a good lens");
    };
    {
        SCOPED_TRACE("nothing programmed");
        refused(lens.LensFileAcceptSaveFileName, gen::VarLensFileAcceptSaveFileNameChanged);
        refused(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    }
    {
        // The first point begins the table with its bounds; deleted again, two bounds are left.
        SCOPED_TRACE("an axis begun and emptied");
        selectAxis(gen::SteeringAxis::Zoom);
        setPointAt(Motor::Zoom, 2000);
        deletePoint();
        finish();
        selectAxis(gen::SteeringAxis::None);
        refused(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    }
    // One iris mark is a scale: the file is written.
    selectAxis(gen::SteeringAxis::Iris);
    setPointAt(Motor::Iris, 2000);
    finish();
    selectAxis(gen::SteeringAxis::None);
    save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    EXPECT_TRUE(lens.LensFileSaveSuccessful);
    const json decoded = decode(file)["chunks"][0]["records"];
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[1]["type"], 3);
}

TEST_F(Programming, AMarkWithNeitherNumberNorLineIsWrittenAndReadBackAsAMark)
{
    start();
    begin();
    identity("KOVA", "Prime", gen::FocalLength(22), "4711");
    selectAxis(gen::SteeringAxis::Focus);
    setPointAt(Motor::Focus, 3000);
    setFocusAt(5000, 5.0f);
    setFocusAt(8000, 2.0f);
    // A mark the lens carries neither a number nor a line for.
    vars.LensProgrammingLineEngraved = 0;
    vars.LensProgrammingValueEngraved = 0;
    setFocusAt(6000, 3.0f);
    ASSERT_EQ(lens.LensTableFocusMeter.LensTableValueList[3].TableEntryFlags, 0);
    finish();
    selectAxis(gen::SteeringAxis::None);
    accept();
    ASSERT_TRUE(lens.LensFileSaveSuccessful);
    const std::string file = internalFolder() + "KOVA Prime 50 4711.tab";

    // The reader of the format: bounds only at the ends, the mark a plain entry between them.
    const json entries = decode(file)["chunks"][0]["records"][1]["entries"];
    ASSERT_EQ(entries.size(), 6u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]["tag"] == 0xF0, i == 0 || i + 1 == entries.size());
    }
    EXPECT_EQ(entries[3]["abs"], 6000);
    EXPECT_FALSE(entries[3]["L"]);
    EXPECT_FALSE(entries[3]["V"]);
    EXPECT_FALSE(entries[3]["C"]);

    // optics-keeper's own reader, on the record and as the lens it activates.
    const std::vector<std::vector<uint8_t>> records = this->records(file);
    ASSERT_EQ(records.size(), 2u);
    ScaleTable parsed;
    parsed.parse(records[1]);
    ASSERT_EQ(parsed.entries().size(), 6u);
    const ScaleEntry& mark = parsed.entries()[3];
    EXPECT_FALSE(mark.bound);
    EXPECT_EQ(mark.encoderValue, 6000);
    EXPECT_FALSE(mark.lineEngraved || mark.numberEngraved || mark.usedForInterpolation);
    EXPECT_EQ(parsed.lowerBound(), 1000);
    EXPECT_EQ(parsed.upperBound(), 11000);

    set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
    settle();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "KOVA Prime 50 4711.tab");
    settle();
    const gen::LensTable& table = lens.LensTableFocusMeter;
    EXPECT_THAT(points(table), ElementsAreArray<Point>(
                                   { { 1000, "" }, { 3000, "\u221e" }, { 5000, "5" }, { 6000, "" }, { 8000, "2" }, { 11000, "" } }));
    EXPECT_EQ(table.LensTableValueList[3].TableEntryFlags, 0);
    EXPECT_EQ(table.LensTableLowerBound, 1000);
    EXPECT_EQ(table.LensTableUpperBound, 11000);
}

// ---- Axes and the end ------------------------------------------------------------------------

TEST_F(Programming, AnotherAxisUndoesAnUnfinishedRunAndTheEndRestoresTheInputs)
{
    persistent.KnobAssignment = gen::Axis::Zoom;
    persistent.SliderAssignment = gen::Axis::Focus;
    persistent.ForcePadAssignment = gen::Axis::Iris;
    persistent.KnobLock = 1;
    persistent.SliderLock = 0;
    persistent.ForcePadLock = 1;
    start();
    begin();
    programFocus();
    finish();
    selectAxis(gen::SteeringAxis::None);
    const gen::LensTable finished = lens.LensTableFocusMeter;
    EXPECT_EQ(finished.LensTableValueListSize, 5);

    // A second run adds a point and goes unfinished to another axis: the run's table comes back.
    selectAxis(gen::SteeringAxis::Focus);
    vars.LensProgrammingValueMeter = 1.0f;
    setPointAt(Motor::Focus, 9000);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueListSize, 6);
    selectAxis(gen::SteeringAxis::Iris);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueListSize, 5);
    EXPECT_EQ(std::memcmp(finished.LensTableValueList, lens.LensTableFocusMeter.LensTableValueList,
                          sizeof finished.LensTableValueList),
              0);

    // None puts assigned inputs back to their programming roles and leaves an input that is off.
    selectAxis(gen::SteeringAxis::Zoom);
    EXPECT_TRUE(persistent.SliderReverse);
    persistent.SliderAssignment = gen::Axis::Off;
    persistent.KnobAssignment = gen::Axis::Iris;
    selectAxis(gen::SteeringAxis::None);
    EXPECT_EQ(persistent.SliderAssignment, gen::Axis::Off);
    EXPECT_EQ(persistent.ForcePadAssignment, gen::Axis::Zoom);
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Focus);
    EXPECT_FALSE(persistent.SliderReverse);
    EXPECT_FALSE(persistent.ZoomTableInverted);

    selectAxis(gen::SteeringAxis::Zoom);
    ASSERT_TRUE(persistent.ZoomTableInverted);
    lens.LensTableDescriptionRaw[0] = 0x09;
    lens.LensTableZoomRaw[0] = 0x09;
    set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
    settle();
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Zoom);
    EXPECT_EQ(persistent.SliderAssignment, gen::Axis::Focus);
    EXPECT_EQ(persistent.ForcePadAssignment, gen::Axis::Iris);
    EXPECT_TRUE(persistent.KnobLock);
    EXPECT_FALSE(persistent.SliderLock);
    EXPECT_TRUE(persistent.ForcePadLock);
    EXPECT_FALSE(persistent.SliderReverse);
    EXPECT_FALSE(persistent.ZoomTableInverted);
    EXPECT_FALSE(lens.LensTableFocusMeter.TableActive);
    EXPECT_EQ(lens.LensTableFocusMeter.LensTableValueListSize, 0);
    EXPECT_EQ(text(lens.LensFileSave), "");
    EXPECT_EQ(text(lens.ActivateLensFileName), "");
    EXPECT_EQ(lens.LensTableDescriptionRaw[0], 0);
    EXPECT_EQ(lens.LensTableZoomRaw[0], 0);
}

TEST_F(Programming, NoMarkIsAddedMovedOrDeletedWithoutItsMotorOnTheBusOrOutsideItsRange)
{
    start();
    begin();
    programFocus();
    const gen::LensTable& table = lens.LensTableFocusMeter;
    const std::vector<Point> programmed = points(table);
    ASSERT_EQ(programmed.size(), 5u);

    // The CAN manager empties the record of a motor that leaves the bus.
    const gen::Motor onBus = motors.FocusMotor;
    motors.FocusMotor = {};
    post(int(gen::VarFocusMotorChanged), 0, 0);
    settle();
    vars.LensProgrammingValueMeter = 1.0f;
    struct Request {
        const char* name;
        std::function<void()> act;
        const char* shown;
    };
    const Request requests[] = {
        { "Add", [&] { setPoint(); }, "The focus motor is not connected: no mark is added." },
        { "Delete", [&] { deletePoint(); }, "The focus motor is not connected: no mark is deleted." },
        { "Move",
          [&] {
              request(vars.LensEditingMoveStart, gen::VarLensEditingMoveStartChanged);
              request(vars.LensEditingMoveStop, gen::VarLensEditingMoveStopChanged);
          },
          "The focus motor is not connected: no mark is moved." },
        { "Snap", [&] { request(vars.LensEditingSnap, gen::VarLensEditingSnapChanged); },
          "The focus motor is not connected: no mark is moved." },
        { "Offset",
          [&] {
              set(vars.LensEditingScaleOffset, gen::VarLensEditingScaleOffsetChanged, 1);
              settle();
              set(vars.LensEditingScaleOffset, gen::VarLensEditingScaleOffsetChanged, 0);
              settle();
          },
          "The focus motor is not connected: no mark is moved." },
        { "Value and line", [&] {
              request(vars.LensEditingUpdatePointBlancNumeric, gen::VarLensEditingUpdatePointBlancNumericChanged);
          },
          "The focus motor is not connected: no mark is changed." },
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, "");
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        r.act();
        EXPECT_THAT(points(table), ElementsAreArray(programmed));
        EXPECT_EQ(table.LensTableValueList[2].TableEntryFlags, 7);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), r.shown);
    }

    // Back on the bus, a mark goes in between its neighbours; outside the calibrated range none.
    motors.FocusMotor = onBus;
    setFocusAt(6000, 1.0f);
    EXPECT_THAT(points(table), ElementsAreArray<Point>(
                                   { { 1000, "" }, { 3000, "\u221e" }, { 5000, "5" }, { 6000, "1" }, { 8000, "2" }, { 11001, "" } }));
    const std::vector<Point> six = points(table);
    for (const int outside : { 500, 11001, 20000 }) {
        SCOPED_TRACE(outside);
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        setFocusAt(outside, 0.8f);
        EXPECT_THAT(points(table), ElementsAreArray(six));
        EXPECT_EQ(text(gui.LastCommandResultText),
                  "The focus motor stands outside the scale's calibrated range: no mark is added.");
    }

    // An axis begun without its motor gets no table at all.
    finish();
    selectAxis(gen::SteeringAxis::Iris);
    motors.IrisMotor = {};
    setPoint();
    EXPECT_FALSE(lens.LensTableIris.TableActive);
    EXPECT_EQ(lens.LensTableIris.LensTableValueListSize, 0);
    EXPECT_EQ(text(gui.LastCommandResultText), "The iris motor is not connected: no mark is added.");
}

// The first mark of an axis begins its table from the motor's calibration: a motor outside that
// range (where a fresh unit leaves it) must not begin a table whose mark lies beyond a bound.
TEST_F(Programming, TheFirstMarkOfAnAxisOutsideItsRangeIsRefusedAndTurnsNoSideOver)
{
    start();
    begin();
    struct Case {
        gen::SteeringAxis axis;
        Motor motor;
        const gen::LensTable& table;
        const gen::MotorSide& side;
        int outside;
        int inside;
        const char* shown;
    };
    const Case cases[] = {
        // In the upper half a first mark is turned over: 32768 would wrap to 44768.
        { gen::SteeringAxis::Focus, Motor::Focus, lens.LensTableFocusMeter, motors.FocusSideSet, 32768, 3000,
          "The focus motor stands outside the scale's calibrated range: no mark is added." },
        { gen::SteeringAxis::Iris, Motor::Iris, lens.LensTableIris, motors.IrisSideSet, 500, 2000,
          "The iris motor stands outside the scale's calibrated range: no mark is added." },
        { gen::SteeringAxis::Zoom, Motor::Zoom, lens.LensTableZoom, motors.ZoomSideSet, 11001, 2000,
          "The zoom motor stands outside the scale's calibrated range: no mark is added." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.axis));
        selectAxis(c.axis);
        const gen::MotorSide side = c.side;
        setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, "");
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        setPointAt(c.motor, c.outside);
        EXPECT_FALSE(c.table.TableActive);
        EXPECT_EQ(c.table.LensTableValueListSize, 0);
        EXPECT_EQ(c.side, side);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), c.shown);
        EXPECT_EQ(vars.LensProgrammingAxisStage, 1);

        // Inside, the mark begins the table between its bounds.
        setPointAt(c.motor, c.inside);
        EXPECT_EQ(c.table.LensTableValueListSize, 3);
        EXPECT_EQ(c.table.LensTableValueList[0].EncoderValue, 1000);
        EXPECT_EQ(c.table.LensTableValueList[1].EncoderValue, c.inside);
        EXPECT_EQ(c.table.LensTableValueList[2].EncoderValue, 11001);
        finish();
        selectAxis(gen::SteeringAxis::None);
    }
}

// Whoever wrote a lens table out of encoder order, no file is made of it.
// Two marks of different values at one position are out of order as well: either may be read
// first. The wizard's key refuses a second mark there; a table set otherwise is not saved.
// Infinity taken in the upper half turns the motor over; whether the motor then reports its
// positions turned is its own. A mark that would lie beyond infinity is refused, before and
// after the first distance, so the saved table runs from infinity to the closest mark.
TEST_F(Programming, AMarkBeyondInfinityIsRefusedAndTheSavedTableRunsOneWay)
{
    start();
    begin();
    identity("KOVA", "Master", gen::FocalLength(22), "31");
    selectAxis(gen::SteeringAxis::Focus);
    setPointAt(Motor::Focus, 9000);
    const gen::LensTable& table = lens.LensTableFocusMeter;
    ASSERT_THAT(points(table), ElementsAreArray<Point>({ { 1000, "" }, { 3000, "\u221e" }, { 11001, "" } }));
    ASSERT_EQ(motors.FocusSideSet, gen::MotorSide::Left);

    // (where the motor reports itself, the distance set, whether it is taken)
    const struct {
        int position;
        float metres;
        bool taken;
    } marks[] = {
        { 2999, 0.5f, false }, { 1000, 0.5f, false }, { 5000, 5.0f, true },
        { 2500, 0.53f, false }, { 8000, 2.0f, true },  { 1500, 1.0f, false },
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.position);
        const std::vector<Point> before = points(table);
        set(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::NoResult);
        setFocusAt(m.position, m.metres);
        if (m.taken) {
            EXPECT_EQ(points(table).size(), before.size() + 1);
            EXPECT_NE(gui.LastCommandResult, gen::CommandResult::Failure);
        } else {
            EXPECT_THAT(points(table), ElementsAreArray(before));
            EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
            EXPECT_EQ(text(gui.LastCommandResultText), "The focus motor stands beyond infinity: no mark is added.");
        }
    }

    ASSERT_TRUE(finishAndSaveAs("KOVA Master 50 31"));
    const json record = decode(internalFolder() + "KOVA Master 50 31.tab")["chunks"][0]["records"][1];
    EXPECT_THAT(readPoints(record), ElementsAreArray<Point>(
                          { { 1000, "" }, { 3000, "\u221e" }, { 5000, "5" }, { 8000, "2" }, { 11000, "" } }));
}

TEST_F(Programming, ATableOutOfEncoderOrderIsNotSaved)
{
    start();
    begin();
    identity("KOVA", "Master", gen::FocalLength(22), "12");
    programFocus();
    gui.LastCommandResult = gen::CommandResult::NoResult;
    setFocusAt(8000, 1.0f);
    EXPECT_THAT(points(lens.LensTableFocusMeter),
                ElementsAreArray<Point>({ { 1000, "" }, { 3000, "\u221e" }, { 5000, "5" }, { 8000, "2" }, { 11001, "" } }));
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "The focus motor stands at a mark already: no mark is added.");
    finish();
    selectAxis(gen::SteeringAxis::None);
    ASSERT_EQ(text(lens.LensFileSave), "KOVA Master 50 12");

    const struct {
        const char* what;
        int index;
        int position;
    } cases[] = { { "wrapped", 2, 65458 }, { "at its neighbour's place", 3, 5000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int kept = lens.LensTableFocusMeter.LensTableValueList[c.index].EncoderValue;
        lens.LensTableFocusMeter.LensTableValueList[c.index].EncoderValue = c.position;
        gui.LastCommandResult = gen::CommandResult::NoResult;
        accept();
        EXPECT_FALSE(lens.LensFileSaveSuccessful);
        EXPECT_FALSE(fs::exists(internalFolder() + "KOVA Master 50 12.tab"));
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "The focus table is out of order: nothing is saved.");
        lens.LensTableFocusMeter.LensTableValueList[c.index].EncoderValue = kept;
    }

    // In order again, it is saved.
    accept();
    EXPECT_TRUE(lens.LensFileSaveSuccessful);
    EXPECT_TRUE(fs::exists(internalFolder() + "KOVA Master 50 12.tab"));
}

TEST_F(Programming, EachLensStartsWithoutTheLastLenssZoomRangeAndName)
{
    start();
    // The next lens after a zoom lens: the wizard's restart ends the run and its calibration step
    // begins the next; a new entry from the lens page also prepares it.
    const struct {
        const char* name;
        bool prepare;
    } ways[] = { { "restarted", false }, { "entered anew", true } };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        begin();
        identity("Fujinon", "Cabrio", gen::FocalLength(0), "77");
        selectAxis(gen::SteeringAxis::Zoom);
        vars.LensProgrammingValueZoom = 20.0f;
        setPointAt(Motor::Zoom, 2000);
        vars.LensProgrammingValueZoom = 22.0f;
        setPointAt(Motor::Zoom, 9000);
        finish();
        selectAxis(gen::SteeringAxis::None);
        ASSERT_EQ(text(lens.LensFileSave), "Fujinon Cabrio 20-22 77");
        accept();
        ASSERT_TRUE(lens.LensFileSaveSuccessful);

        set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
        settle();
        if (way.prepare)
            request(vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
        set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 1);
        settle();
        // A zoom lens whose zoom is not programmed, with only a focus scale.
        identity("Zeiss", "CZ", gen::FocalLength(0), "5");
        EXPECT_EQ(text(lens.LensFileSave), "Zeiss CZ ZOOM 5");
        programFocus();
        finish();
        selectAxis(gen::SteeringAxis::None);
        accept();
        ASSERT_TRUE(lens.LensFileSaveSuccessful);
        const json decoded = decode(internalFolder() + "Zeiss CZ ZOOM 5.tab")["chunks"][0]["records"];
        ASSERT_EQ(decoded.size(), 2u);
        EXPECT_EQ(decoded[0]["name"], "Zeiss CZ ZOOM 5");
        EXPECT_EQ(decoded[0]["focal"], 0);
        EXPECT_EQ(decoded[1]["type"], 1);
        set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
        settle();
        fs::remove_all(internalFolder());
        fs::create_directories(internalFolder());
    }
}

// ---- Editing a lens file ---------------------------------------------------------------------

TEST_F(Programming, EditingALoadedFileKeepsItsDividerRenamesItsSerialAndMovesPoints)
{
    writeLens(internalFolder(), "Foo 50 123",
              lensFile({ description("Foo 50", "KOVA", 50, "123"),
                         scale(1, { bound(26), entry("3", 0xF7, 1000), entry("1", 0xF7, 2000), bound(4000) },
                               { { "kind", 0 }, { "limits", { 26, 4000 } } }) }));
    start();
    set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Foo 50 123.tab");
    settle();
    ASSERT_EQ(lens.LensTableFocusMeter.LensTableLowerBound, 26);
    EXPECT_EQ(text(lens.LensFileSave), "Foo 50 123");
    setText(vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged, "456");
    settle();
    EXPECT_EQ(text(lens.LensFileSave), "Foo 50 456");

    // A table whose lower bound is 26 counts the motor in fours, whatever its calibration.
    selectAxis(gen::SteeringAxis::Focus);
    vars.LensProgrammingLineEngraved = 1;
    vars.LensProgrammingValueEngraved = 1;
    vars.LensProgrammingValueMeter = 1.5f;
    setPointAt(Motor::Focus, 6000);
    const gen::LensTable& table = lens.LensTableFocusMeter;
    EXPECT_THAT(points(table),
                ElementsAreArray<Point>({ { 26, "" }, { 1000, "3" }, { 1500, "1.5" }, { 2000, "1" }, { 4000, "" } }));

    // An offset of -1000 takes no point below 105.
    move(Motor::Focus, 4400);
    set(vars.LensEditingScaleOffset, gen::VarLensEditingScaleOffsetChanged, 1);
    settle();
    move(Motor::Focus, 400);
    set(vars.LensEditingScaleOffset, gen::VarLensEditingScaleOffsetChanged, 0);
    settle();
    EXPECT_THAT(points(table),
                ElementsAreArray<Point>({ { 26, "" }, { 105, "3" }, { 500, "1.5" }, { 1000, "1" }, { 4000, "" } }));

    // A move past a neighbour is refused and the point stays picked.
    move(Motor::Focus, 1920);
    request(vars.LensEditingMoveStart, gen::VarLensEditingMoveStartChanged);
    move(Motor::Focus, 4800);
    request(vars.LensEditingMoveStop, gen::VarLensEditingMoveStopChanged);
    EXPECT_EQ(table.LensTableValueList[2].EncoderValue, 500);
    move(Motor::Focus, 2800);
    request(vars.LensEditingMoveStop, gen::VarLensEditingMoveStopChanged);
    EXPECT_EQ(table.LensTableValueList[2].EncoderValue, 700);
    // Snap takes the nearest point to the motor.
    move(Motor::Focus, 3800);
    request(vars.LensEditingSnap, gen::VarLensEditingSnapChanged);
    EXPECT_THAT(points(table),
                ElementsAreArray<Point>({ { 26, "" }, { 105, "3" }, { 700, "1.5" }, { 950, "1" }, { 4000, "" } }));
}

// Every field an edit shows starts from the file: however the edit is started, the serial,
// brand and focal length the wizard shows are the file's, and a save that changes nothing keeps
// them in the file.
TEST_F(Programming, AnEditShowsAndKeepsWhatTheFileHolds)
{
    const std::string file = writeLens(
        internalFolder(), "Foo 37 123",
        lensFile({ description("Foo 37 123", "Cooke", 37, "123"),
                   scale(1, { bound(1000), entry("3", 0xF7, 2000), entry("1", 0xF7, 4000), bound(11000) },
                         { { "kind", 0 }, { "limits", { 1000, 11000 } } }) }));
    start();
    const auto endEdit = [&] {
        set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
        settle();
    };
    const struct {
        const char* what;
        // The lens to edit is the lens in use: its name does not change, so nothing activates
        // it again.
        bool inUse;
        // As the lens file menu's "Edit" starts it; without, the second edit finds the variables
        // as the first left them.
        bool prepare;
    } ways[] = {
        { "the menu's edit of another lens", false, true },
        { "the menu's edit of the lens in use", true, true },
        { "an edit without prepare", false, false },
    };
    const auto startEdit = [&](bool inUse, bool prepare) {
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, inUse ? "Foo 37 123.tab" : "");
        settle();
        set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
        if (prepare)
            request(vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
        if (!inUse)
            setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Foo 37 123.tab");
        settle();
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            startEdit(way.inUse, way.prepare);
            ASSERT_TRUE(lens.LensTableFocusMeter.TableActive);
            EXPECT_EQ(text(vars.LensProgrammingSerialNumber), "123");
            EXPECT_EQ(text(vars.LensProgrammingBrandTemp_Local), "Cooke");
            EXPECT_EQ(vars.LensProgrammingFocalLength_Local, 37);
            EXPECT_EQ(text(lens.LensFileSave), "Foo 37 123");
            save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
            ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
            const json saved = decode(file)["chunks"][0]["records"][0];
            EXPECT_EQ(saved["serial"], "123");
            EXPECT_EQ(saved["brand"], "Cooke");
            EXPECT_EQ(saved["focal"], 37);
            EXPECT_EQ(saved["name"], "Foo 37 123");
            endEdit();
        }
    }
}

// Every way a table is made, edited and read agrees on where its marks are: tables of motor
// ranges divided by 1, 2 and 4, made here, written by an earlier unit (whose motors began
// their range at 105, so its divided tables began at 52 or 26) or written here before the
// record's factor said the divider, for focus, iris and zoom, are loaded, edited with a mark at
// a known motor position, saved and loaded again. Every mark
// stays at the motor position where it was taken, divided as the table is; the file says
// the divider of the tables made here; and the lens state reads each mark's own value with the
// motor standing there.
TEST_F(Programming, EveryMarkStaysWhereItWasTakenThroughEveryCodingAndMotorRange)
{
    struct Range {
        int lower;
        int upper;
        int divider;
    };
    // This unit's motor records begin their range above 105 (the position's coding); from a
    // motor of 800 counts to the whole 16 bits, whose upper bound lies beyond them.
    const Range ranges[] = { { 155, 955, 1 }, { 205, 12204, 1 }, { 410, 20409, 2 }, { 715, 40714, 4 }, { 88, 65623, 8 } };
    struct Axis {
        Motor motor;
        gen::SteeringAxis steering;
        int type;
        // The values of the three marks made first and of the one the edit adds, as the
        // programming takes them and as the file writes them.
        float values[4];
        const char* texts[4];
    };
    const Axis axes[] = {
        { Motor::Focus, gen::SteeringAxis::Focus, 1, { 0.0f, 3.0f, 1.0f, 2.0f }, { "", "3", "1", "2" } },
        { Motor::Iris, gen::SteeringAxis::Iris, 3, { 2.0f, 4.0f, 8.0f, 5.6f }, { "2", "4", "8", "5.6" } },
        { Motor::Zoom, gen::SteeringAxis::Zoom, 5, { 24.0f, 70.0f, 200.0f, 100.0f }, { "24", "70", "200", "100" } },
    };
    // The marks' places on the range: the first three, then the edit's.
    const double places[] = { 0.2, 0.5, 0.8, 0.65 };
    start();
    int serial = 100;
    for (const Range& range : ranges) {
        enum class Coding { EarlierUnit, WithoutFactor, Here };
        for (const Coding coding : { Coding::EarlierUnit, Coding::WithoutFactor, Coding::Here }) {
            const bool earlier = coding != Coding::Here;
            for (const Axis& axis : axes) {
                SCOPED_TRACE(testing::Message() << "divider " << range.divider << " coding " << int(coding) << " axis "
                                                << axis.type);
                gen::Motor& motor = axis.motor == Motor::Focus ? motors.FocusMotor
                                    : axis.motor == Motor::Iris ? motors.IrisMotor
                                                                : motors.ZoomMotor;
                motor.BndLower = range.lower;
                motor.BndUpper = range.upper;
                motor.ActPosValid = 1;
                int taken[4];
                for (int i = 0; i < 4; ++i)
                    taken[i] = range.lower + int(places[i] * (range.upper - range.lower));
                const auto valueOf = [&](int i) {
                    if (axis.motor == Motor::Focus)
                        vars.LensProgrammingValueMeter = axis.values[i];
                    else if (axis.motor == Motor::Iris)
                        vars.LensProgrammingValueIris = axis.values[i];
                    else
                        vars.LensProgrammingValueZoom = axis.values[i];
                };
                const std::string name = "Round " + std::to_string(++serial);
                if (earlier) {
                    const int d = range.divider;
                    // An earlier unit's motor range began at 105: the same range, both ends lower
                    // by the coding's offset. Here the bounds were the motor record's, divided.
                    const bool unit = coding == Coding::EarlierUnit;
                    const int lower = unit ? 105 / d : range.lower / d;
                    const int upper = unit ? (range.upper - range.lower + 105) / d : range.upper / d;
                    std::vector<json> entries { bound(lower) };
                    for (int i = 0; i < 3; ++i)
                        entries.push_back(axis.motor == Motor::Focus && i == 0
                                              ? json { { "tag", 0xF9 }, { "abs", taken[0] / d } }
                                              : entry(axis.texts[i], i == 0 ? 0xF7 : 0xF6, taken[i] / d));
                    entries.push_back(bound(upper));
                    writeLens(internalFolder(), name,
                              lensFile({ description(name, "KOVA", 50, std::to_string(serial)),
                                         scale(axis.type, entries,
                                               { { "kind", axis.type == 1 ? 0 : axis.type == 3 ? 2 : 1 },
                                                 { "limits", { lower, upper } },
                                                 { "increasing", axis.type != 3 },
                                                 { "full_table", lower >= 105 } }) }));
                } else {
                    begin();
                    identity("KOVA", "Round", gen::FocalLength(22), std::to_string(serial));
                    selectAxis(axis.steering);
                    for (int i = 0; i < 3; ++i) {
                        move(axis.motor, taken[i]);
                        if (axis.motor != Motor::Focus || i > 0)
                            valueOf(i);
                        setPoint();
                    }
                    ASSERT_TRUE(finishAndSaveAs(name)) << program->log();
                    const json record = decode(internalFolder() + name + ".tab")["chunks"][0]["records"][1];
                    EXPECT_EQ(record["factor"], 1000 * range.divider) << "the file says the divider";
                }

                // Edited: one mark more, at a known motor position.
                set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
                setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name + ".tab");
                settle();
                selectAxis(axis.steering);
                vars.LensProgrammingLineEngraved = 1;
                vars.LensProgrammingValueEngraved = 1;
                move(axis.motor, taken[3]);
                valueOf(3);
                setPoint();
                finish();
                selectAxis(gen::SteeringAxis::None);
                save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
                ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
                EXPECT_EQ(decode(internalFolder() + name + ".tab")["chunks"][0]["records"][1]["factor"],
                          1000 * range.divider)
                    << "the edited file says the divider";
                set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
                settle();

                // Taken again: every mark where it was taken.
                setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
                settle();
                setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name + ".tab");
                settle();
                const gen::LensTable& table = axis.motor == Motor::Focus ? lens.LensTableFocusMeter
                                              : axis.motor == Motor::Iris ? lens.LensTableIris
                                                                          : lens.LensTableZoom;
                ASSERT_TRUE(table.TableActive);
                Calculations::LensState state(World::blocks());
                for (const int i : { 0, 3, 1, 2 }) {
                    SCOPED_TRACE(testing::Message() << "mark " << i << " taken at " << taken[i]);
                    const auto mark = std::find_if(table.LensTableValueList + 1,
                                                   table.LensTableValueList + table.LensTableValueListSize - 1,
                                                   [&](const gen::ScaleValues& v) {
                                                       return text(v.PrimaryEngravedValueAsString)
                                                              == (axis.motor == Motor::Focus && i == 0
                                                                      ? std::string("\u221e")
                                                                      : std::string(axis.texts[i]));
                                                   });
                    ASSERT_NE(mark, table.LensTableValueList + table.LensTableValueListSize - 1);
                    EXPECT_EQ(mark->EncoderValue, taken[i] / range.divider);
                    // The motor at the mark, as the CAN manager reports it: the lens state reads
                    // what the table holds at the mark.
                    move(axis.motor, taken[i]);
                    dynamic.FocusTargetValue = dynamic.FocusActPosNorm;
                    const float atMark = Calculations::getLinearValue(table, mark->EncoderValue);
                    if (axis.motor == Motor::Focus) {
                        float distance = 0.0f;
                        ASSERT_TRUE(state.getFocusDistance(distance, table));
                        EXPECT_EQ(distance, atMark == 0.0f ? -1.0f : 1.0f / atMark);
                        if (i > 0) {
                            EXPECT_NEAR(distance, axis.values[i] * 1000.0f, axis.values[i] * 10.0f);
                        }
                    } else if (axis.motor == Motor::Iris) {
                        float stop = 0.0f;
                        ASSERT_TRUE(state.getTStop(stop));
                        EXPECT_EQ(stop, Calculations::irisValueToTStop(int(atMark)));
                    } else {
                        unsigned focal = 0;
                        ASSERT_TRUE(state.getFocalLength(focal));
                        EXPECT_EQ(focal, unsigned(atMark));
                        EXPECT_NEAR(double(focal), axis.values[i] * 1000.0, axis.values[i] * 10.0);
                    }
                }
                // Read on a motor whose calibrated range differs by a few per cent: the motor at
                // the mark's position reads the mark.
                if (axis.motor == Motor::Focus) {
                    for (const double off : { 0.95, 0.97, 0.99, 1.01, 1.03, 1.05 }) {
                        SCOPED_TRACE(testing::Message() << "motor range x " << off);
                        motor.BndUpper = range.lower + int((range.upper - range.lower) * off);
                        for (const int i : { 1, 2, 3 }) {
                            move(axis.motor, taken[i]);
                            dynamic.FocusTargetValue = dynamic.FocusActPosNorm;
                            float distance = 0.0f;
                            ASSERT_TRUE(state.getFocusDistance(distance, table));
                            EXPECT_NEAR(distance, axis.values[i] * 1000.0f, axis.values[i] * 10.0f) << "mark " << i;
                        }
                    }
                    motor.BndUpper = range.upper;
                }
                setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
                settle();
            }
        }
    }
}

// A file made elsewhere says of its axes what this unit would not write: an iris scale that
// increases (axis byte 0x22, not 0x02) and a focus scale that is a full table though its lower
// bound is below 105. Saved without a change its axis records stay as they were, byte for byte;
// changed, a record keeps what the file said of its axis.
TEST_F(Programming, AnEditOfAFileMadeElsewhereKeepsWhatItSaidOfItsAxes)
{
    const json focus = scale(1, { bound(50), entry("3", 0xF7, 1000), entry("1", 0xF7, 2000), bound(4000) },
                             { { "kind", 0 }, { "limits", { 50, 4000 } } });
    const json iris = scale(3, { bound(105), entry("2", 0xF7, 2000), entry("4", 0xF6, 5000), bound(11000) },
                            { { "kind", 2 }, { "limits", { 105, 11000 } }, { "increasing", true } });
    const std::string file
        = writeLens(internalFolder(), "Elsewhere", lensFile({ description("Elsewhere 50", "KOVA", 50, "9"), focus, iris }));
    const std::vector<std::vector<uint8_t>> made = records(file);
    ASSERT_EQ(made.size(), 3u);
    ASSERT_EQ(made[1][11], 0x00);
    ASSERT_EQ(made[2][4], 0x22);
    start();
    set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Elsewhere.tab");
    settle();
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    const uint8_t irisInverted = gui.IrisTableInverted_GuiLocal;

    save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
    std::vector<std::vector<uint8_t>> saved = records(file);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1], made[1]);
    EXPECT_EQ(saved[2], made[2]);

    // A new focus mark: the focus record is written anew with the file's head, the iris one stays.
    saveWithFocusMark(1500, 1.5f);
    ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
    saved = records(file);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(decode(file)["chunks"][0]["records"][1]["entries"].size(), 5u);
    for (const size_t at : { 3u, 4u, 9u, 10u, 11u })
        EXPECT_EQ(int(saved[1][at]), int(made[1][at])) << "focus record byte " << at;
    EXPECT_EQ(saved[2], made[2]);

    // Taken again, the iris scale runs as it did.
    set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
    settle();
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "Elsewhere.tab");
    settle();
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    EXPECT_EQ(gui.IrisTableInverted_GuiLocal, irisInverted);
}

// A save that changes nothing changes no byte of the file, whoever made it and however often
// it is saved. After a new mark only that table's record differs (and the size and check of its
// chunk); after a new serial number only the serial, and the lens index it gives, of the
// description.
TEST_F(Programming, ASaveThatChangesNothingChangesNoByte)
{
    // Made elsewhere: a name, index and focal length this unit would not write, both focus
    // scales and a zoom scale, its own chunk check and a closing chunk size.
    json odd = description("Odd 35", "Odd", 184, "7");
    odd["description"]["index"] = 0x1234;
    const json limits = { 1000, 11000 };
    const json metres = scale(1, { bound(1000), entry("3", 0xF7, 2000), entry("1", 0xF7, 4000), bound(11000) },
                              { { "kind", 0 }, { "limits", limits } });
    const json feet = scale(2, { bound(1000), entry("10", 0xF7, 2000), entry("3", 0xF6, 4000), bound(11000) },
                            { { "kind", 0 }, { "limits", limits } });
    const json iris = scale(3, { bound(1000), entry("2", 0xF7, 2000), entry("4", 0xF6, 5000), bound(11000) },
                            { { "kind", 2 }, { "limits", limits }, { "increasing", false } });
    const json zoom = scale(5, { bound(1000), entry("24", 0xF6, 2000), entry("70", 0xF6, 9000), bound(11000) },
                            { { "kind", 1 }, { "limits", limits } });
    const std::string elsewhere
        = writeLens(internalFolder(), "Elsewhere7", lensFile({ odd, metres, feet, iris, zoom }));
    start();
    // Made on the unit: a new lens saved.
    begin();
    identity("KOVA", "Prime", gen::FocalLength(22), "4711");
    programFocus();
    finish();
    selectAxis(gen::SteeringAxis::None);
    accept();
    ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
    const std::string unitMade = internalFolder() + text(lens.LensFileSave) + ".tab";
    ASSERT_TRUE(fs::exists(unitMade));
    set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
    settle();

    // As the lens file menu's "Edit" starts it.
    const auto edit = [&](const std::string& file) {
        set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
        settle();
        set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
        request(vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, fs::path(file).filename().string());
        settle();
        ASSERT_TRUE(lens.LensTableFocusMeter.TableActive);
    };
    for (const std::string& file : { elsewhere, unitMade }) {
        SCOPED_TRACE(file);
        const std::string made = fileText(file);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            edit(file);
            save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
            ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
            EXPECT_EQ(fileText(file), made);
        }
    }

    // One new focus mark.
    const std::string made = fileText(elsewhere);
    const std::vector<std::vector<uint8_t>> madeRecords = records(elsewhere);
    ASSERT_EQ(madeRecords.size(), 5u);
    edit(elsewhere);
    saveWithFocusMark(3000, 2.0f);
    ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
    const std::string marked = fileText(elsewhere);
    const std::vector<std::vector<uint8_t>> markedRecords = records(elsewhere);
    ASSERT_EQ(markedRecords.size(), 5u);
    for (const size_t i : { 0u, 2u, 3u, 4u })
        EXPECT_EQ(markedRecords[i], madeRecords[i]) << "record " << i;
    EXPECT_EQ(decode(elsewhere)["chunks"][0]["records"][1]["entries"].size(), 5u);
    const std::string focusRecord(madeRecords[1].begin(), madeRecords[1].end());
    const size_t at = made.find(focusRecord);
    ASSERT_NE(at, std::string::npos);
    const size_t after = at + focusRecord.size() + (4 - focusRecord.size() % 4) % 4;
    // The chunk's size (8..11) and check (20..23) follow the longer record.
    std::string head = marked.substr(0, at);
    std::string madeHead = made.substr(0, at);
    for (std::string* h : { &head, &madeHead }) {
        h->replace(8, 4, 4, '\0');
        h->replace(20, 4, 4, '\0');
    }
    EXPECT_EQ(head, madeHead);
    ASSERT_GT(marked.size(), made.size());
    EXPECT_EQ(marked.substr(marked.size() - (made.size() - after)), made.substr(after));

    // A new serial number, saved under the name it gives.
    edit(elsewhere);
    setText(vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged, "8");
    settle();
    ASSERT_EQ(text(lens.LensFileSave), "Elsewhere8");
    accept();
    ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
    const std::string renamed = internalFolder() + "Elsewhere8.tab";
    const std::vector<std::vector<uint8_t>> renamedRecords = records(renamed);
    ASSERT_EQ(renamedRecords.size(), 5u);
    for (const size_t i : { 1u, 2u, 3u, 4u })
        EXPECT_EQ(renamedRecords[i], markedRecords[i]) << "record " << i;
    const json described = decode(renamed)["chunks"][0]["records"][0];
    EXPECT_EQ(described["name"], "Odd 35");
    EXPECT_EQ(described["serial"], "8");
    EXPECT_EQ(described["index"], 8);
    EXPECT_EQ(described["focal"], 184);
    EXPECT_EQ(described["brand"], "Odd");
    EXPECT_EQ(described["feet"], false);
    EXPECT_EQ(described["version"], 15);
}

// A FAT stick spells the extension in capitals: the name to save is the file's without it, an
// edit saved under it goes over the file edited, and a name typed with the extension gets it
// once. The lens has no serial number, so no new one renames it.
TEST_F(Programming, ALensFileNamedInCapitalsIsSavedUnderItsNameWithOneExtension)
{
    const json focus = scale(1, { bound(1000), entry("3", 0xF7, 2000), entry("1", 0xF7, 4000), bound(11000) },
                             { { "kind", 0 }, { "limits", { 1000, 11000 } } });
    const std::string lower
        = writeLens(internalFolder(), "LENS", lensFile({ description("KOVA 50", "KOVA", 50), focus }));
    fs::rename(lower, internalFolder() + "LENS.TAB");
    start();
    set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "LENS.TAB");
    settle();
    ASSERT_TRUE(lens.LensTableFocusMeter.TableActive);
    EXPECT_EQ(text(lens.LensFileSave), "LENS");

    const struct {
        const char* typed;
        const char* saved;
    } cases[] = { { nullptr, "LENS.TAB" }, { "Typed.TAB", "Typed.tab" }, { "Other.tab", "Other.tab" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        if (c.typed)
            setText(lens.LensFileSave, gen::VarLensFileSaveChanged, c.typed);
        save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
        EXPECT_TRUE(lens.LensFileSaveSuccessful);
        EXPECT_TRUE(fs::exists(internalFolder() + c.saved));
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(internalFolder()))
        files.push_back(entry.path().filename().string());
    EXPECT_THAT(files, testing::UnorderedElementsAre("LENS.TAB", "Typed.tab", "Other.tab"));
}

// ---- Serial numbers --------------------------------------------------------------------------

TEST_F(Programming, SerialNumbersAreNumbersAndARandomOneEndsInR)
{
    start();
    begin();
    const struct {
        const char* serial;
        bool valid;
    } serials[] = { { "0", false }, { "R12", false }, { "2147483648", false }, { "", false },
                    { "12R", true }, { "4711", true } };
    for (const auto& s : serials) {
        SCOPED_TRACE(s.serial);
        vars.LensProgrammingSerialNumberValid = !s.valid;
        setText(vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged, s.serial);
        settle();
        EXPECT_EQ(bool(vars.LensProgrammingSerialNumberValid), s.valid);
    }
    vars.LensProgrammingSerialNumberValid = 0;
    request(vars.LensProgrammingSerialNumberSetRandom, gen::VarLensProgrammingSerialNumberSetRandomChanged);
    std::smatch match;
    const std::string serial = text(vars.LensProgrammingSerialNumber);
    ASSERT_TRUE(std::regex_match(serial, match, std::regex("([0-9]+)R"))) << serial;
    EXPECT_GE(std::stoi(match[1]), 1);
    EXPECT_LE(std::stoi(match[1]), 65534);
    EXPECT_TRUE(vars.LensProgrammingSerialNumberValid);
}

} // namespace
} // namespace oktest
