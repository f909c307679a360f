// Lens files as the save of a programmed lens writes them (description first, then focus,
// iris and zoom, 16 zero bytes at the end of the records chunk) and as a copy or another
// writer leaves them: some of the closing zero bytes or of the last record's padding
// missing, a record or the chunk's own header cut, only a description, focus tables made on
// motors of every range. Each is activated through the real optics-keeper and checked as
// the user sees it: the tables and description of the lens in use, its name, the result text.

#include "LensState.h"
#include "LensTable.h"
#include "OpticsKeeperWorld.h"
#include "ProgrammingWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace oktest {
namespace {

// A focus table as the save writes it for a motor of [lower, upper] counts: positions divided
// by the divider (halved until the upper bound fits in 14 bits), marks between two
// bound entries, the upper bound entry one past the bound.
json savedFocus(int lower, int upper)
{
    int divider = 1;
    while (upper / divider >= 0x4000)
        divider *= 2;
    const auto at = [&](double fraction) { return int((lower + (upper - lower) * fraction) / divider); };
    const int low = lower / divider;
    return scale(1,
                 { bound(low), entry("0.5", 0xF7, at(0.1)), entry("1", 0xF6, at(0.3)), entry("2", 0xF6, at(0.5)),
                   entry("5", 0xF6, at(0.7)), { { "tag", 0xF8 }, { "abs", at(0.9) } }, bound(upper / divider + 1) },
                 { { "kind", 0 }, { "limits", { upper / divider, low } }, { "full_table", low >= 105 } });
}

json savedIris()
{
    return scale(3,
                 { bound(120), entry("2", 0xF7, 2000), entry("2.8", 0xF6, 6000), entry("16", 0xF6, 20000),
                   { { "tag", 0xFA }, { "abs", 24000 } }, bound(26001) },
                 { { "kind", 2 }, { "increasing", false }, { "limits", { 20136, 120 } } });
}

// Its framed length is 33: the three padding bytes after it are the file's last before the
// closing zero bytes.
json savedZoom()
{
    return scale(5,
                 { bound(300), entry("24", 0xF6, 400), entry("70", 0xF6, 30000), entry("290", 0xF6, 62000),
                   bound(63001) },
                 { { "kind", 1 }, { "limits", { 63000, 300 } } });
}

json lensDescription() { return description("Corpus 24-290", "KOVA", 0, "35011"); }

// The records chunk as the save writes it: `zeros` closing zero bytes, no closing chunk word.
json saved(const std::vector<json>& records, int zeros = 16)
{
    return { { "chunks", json::array({ { { "type", 1 }, { "records", records }, { "zeros", zeros } } }) } };
}

json savedLens(int zeros = 16)
{
    return saved({ lensDescription(), savedFocus(105, 21000), savedIris(), savedZoom() }, zeros);
}

json cutEnd(json recipe, int bytes)
{
    recipe["cut_end"] = bytes;
    return recipe;
}

json cutAt(json recipe, int bytes)
{
    recipe["cut"] = bytes;
    return recipe;
}

struct LensInUse {
    gen::LensTable metre, feet, iris, zoom;
    gen::LensDescTable description;
    std::string name;
};

class LensCorpus : public OpticsKeeperWorld {
protected:
    LensInUse inUse() const
    {
        return { lens.LensTableFocusMeter, lens.LensTableFocusImperial, lens.LensTableIris, lens.LensTableZoom,
                 lens.LensTableDescription, text(lens.ActivateLensFileName) };
    }
    void activate(const std::string& name)
    {
        gui.LastCommandResult = gen::CommandResult::NoResult;
        setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, "");
        setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name);
        settle();
    }
    // The lens in use against `expected`: the differing parts, "" when none.
    std::string differences(const LensInUse& expected) const
    {
        std::string found;
        const auto differs = [&](const char* part, const void* shown, const void* wanted, size_t size) {
            if (std::memcmp(shown, wanted, size) != 0)
                found += std::string(found.empty() ? "" : ", ") + part;
        };
        differs("metre table", &lens.LensTableFocusMeter, &expected.metre, sizeof expected.metre);
        differs("feet table", &lens.LensTableFocusImperial, &expected.feet, sizeof expected.feet);
        differs("iris table", &lens.LensTableIris, &expected.iris, sizeof expected.iris);
        differs("zoom table", &lens.LensTableZoom, &expected.zoom, sizeof expected.zoom);
        differs("description", &lens.LensTableDescription, &expected.description, sizeof expected.description);
        if (text(lens.ActivateLensFileName) != expected.name)
            found += (found.empty() ? "name " : ", name ") + text(lens.ActivateLensFileName);
        return found;
    }
    void expectInUse(const LensInUse& expected, const std::string& what)
    {
        EXPECT_EQ(differences(expected), "") << what << " (" << text(lens.LensTableDescription.LensText) << " in use): "
                                             << text(gui.LastCommandResultText);
    }
    void expectTaken(const std::string& what)
    {
        EXPECT_NE(gui.LastCommandResult, gen::CommandResult::Failure)
            << what << ": " << text(gui.LastCommandResultText);
    }
    // The lens in use before each case: another lens, so that a file taken shows.
    void useOther()
    {
        activate("Other.tab");
        ASSERT_TRUE(lens.LensTableFocusMeter.TableActive);
        ASSERT_EQ(text(lens.LensTableDescription.LensText), "Other 50");
    }
    void startInGerman()
    {
        writeLens(internalFolder(), "Other",
                  saved({ description("Other 50", "KOVA", 50, "50"), savedFocus(105, 16000) }));
        startProgram();
        set(persistent.Language, gen::VarLanguageChanged, gen::Language::German);
        settle();
    }
};

TEST_F(LensCorpus, AFileEndingInItsClosingZerosOrLastPaddingLoadsWhole)
{
    const std::string whole = writeLens(internalFolder(), "Whole", savedLens());
    const json records = decode(whole)["chunks"][0];
    ASSERT_EQ(records["records"].back()["padding"], "000000") << records.dump();
    ASSERT_EQ(records["zeros"], 16) << records.dump();
    struct Case {
        const char* name;
        json recipe;
    };
    const Case cases[] = {
        { "No zeros", savedLens(0) },
        { "Closing word", [] { json r = savedLens(0); r["end"] = true; return r; }() },
        { "Padding short 1", cutEnd(savedLens(0), 1) },
        { "Padding short 2", cutEnd(savedLens(0), 2) },
        { "Padding short 3", cutEnd(savedLens(0), 3) },
        { "Zeros short 1", cutEnd(savedLens(), 1) },
        { "Zeros short 8", cutEnd(savedLens(), 8) },
        { "Zeros short 15", cutEnd(savedLens(), 15) },
        { "Zeros short 16", cutEnd(savedLens(), 16) },
        { "Zeros and padding short", cutEnd(savedLens(), 17) },
        { "Zeros and all padding short", cutEnd(savedLens(), 19) },
    };
    for (const Case& c : cases)
        writeLens(internalFolder(), c.name, c.recipe);
    startInGerman();
    activate("Whole.tab");
    ASSERT_TRUE(lens.LensTableZoom.TableActive);
    ASSERT_TRUE(lens.LensTableIris.TableActive);
    LensInUse expected = inUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useOther();
        activate(std::string(c.name) + ".tab");
        expected.name = std::string(c.name) + ".tab";
        expectInUse(expected, c.name);
        expectTaken(c.name);
    }
}

TEST_F(LensCorpus, AFileCutInARecordOrInTheChunkHeaderIsRefusedAndTheLensInUseStays)
{
    // The description's framed length with its padding, from the peer's reading.
    const std::string whole = writeLens(internalFolder(), "Whole", savedLens());
    const json read = decode(whole)["chunks"][0]["records"];
    const int description
        = int(read[0]["hex"].get<std::string>().size() / 2 + read[0]["padding"].get<std::string>().size() / 2);
    struct Case {
        const char* name;
        json recipe;
        const char* shown; // after the refusal's first line; "" for any reason
    };
    const Case cases[] = {
        { "Last record short its check", cutEnd(savedLens(), 20), "Die Datei endet vorzeitig" },
        { "Last record half", cutEnd(savedLens(), 16 + 3 + 16), "Die Datei endet vorzeitig" },
        { "Last record short its check no zeros", cutEnd(savedLens(0), 4), "Die Datei endet vorzeitig" },
        { "Focus record cut", cutAt(savedLens(), 28 + description + 7), "Die Datei endet vorzeitig" },
        { "Description cut", cutAt(savedLens(), 28 + 9), "Die Datei endet vorzeitig" },
        { "Chunk size cut", cutAt(savedLens(), 10), "" },
        { "Chunk header cut", cutAt(savedLens(), 20), "Die Datei endet vorzeitig" },
        { "Records word cut", cutAt(savedLens(), 26), "" },
    };
    for (const Case& c : cases)
        writeLens(internalFolder(), c.name, c.recipe);
    startInGerman();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useOther();
        const LensInUse before = inUse();
        activate(std::string(c.name) + ".tab");
        expectInUse(before, c.name);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText).rfind("Objektivdatei nicht übernommen:\n", 0), 0u)
            << text(gui.LastCommandResultText);
        if (*c.shown) {
            EXPECT_EQ(text(gui.LastCommandResultText), std::string("Objektivdatei nicht übernommen:\n") + c.shown);
        }
    }
}

TEST_F(LensCorpus, ADescriptionOnlyFileActivatesWithItsDescriptionAndNoTable)
{
    // What the save writes for a lens whose name, brand and serial are set and no axis is
    // finished; and the same with its closing zeros short.
    const json only = saved({ description("Bare 85", "KOVA", 85, "8501") });
    for (const json& recipe : { only, cutEnd(only, 5) }) {
        SCOPED_TRACE(recipe.dump());
        writeLens(internalFolder(), "Bare", recipe);
        if (!program)
            startInGerman();
        useOther();
        activate("Bare.tab");
        expectTaken("description only");
        EXPECT_EQ(text(lens.ActivateLensFileName), "Bare.tab");
        const gen::LensDescTable& d = lens.LensTableDescription;
        EXPECT_TRUE(d.TableActive);
        EXPECT_EQ(text(d.LensText), "Bare 85");
        EXPECT_EQ(text(d.LensBrandName), "KOVA");
        EXPECT_EQ(text(d.SerialNumber), "8501");
        EXPECT_EQ(d.FocalLength, 85);
        for (const gen::LensTable* table :
             { &lens.LensTableFocusMeter, &lens.LensTableFocusImperial, &lens.LensTableIris, &lens.LensTableZoom })
            EXPECT_FALSE(table->TableActive);
    }
}

TEST_F(LensCorpus, FocusTablesMadeOnEveryMotorRangeLoadAsWritten)
{
    // From a motor of a few hundred counts to the whole 16 bits; the save divides positions
    // of an upper bound of 0x4000 or more.
    const int uppers[] = { 400, 1000, 16383, 16384, 21000, 32767, 32768, 40000, 49152, 65535 };
    for (int upper : uppers)
        writeLens(internalFolder(), "Range " + std::to_string(upper),
                  saved({ description("Range " + std::to_string(upper), "KOVA", 50, "1"), savedFocus(105, upper) }));
    startInGerman();
    for (int upper : uppers) {
        const std::string name = "Range " + std::to_string(upper);
        SCOPED_TRACE(name);
        const json record = decode(internalFolder() + name + ".tab")["chunks"][0]["records"][1];
        useOther();
        activate(name + ".tab");
        expectTaken(name);
        EXPECT_EQ(text(lens.ActivateLensFileName), name + ".tab");
        EXPECT_EQ(text(lens.LensTableDescription.LensText), name);
        const gen::LensTable& t = lens.LensTableFocusMeter;
        ASSERT_TRUE(t.TableActive);
        const json& entries = record["entries"];
        ASSERT_EQ(t.LensTableValueListSize, int(entries.size()));
        EXPECT_EQ(t.LensTableLowerBound, int(entries.front()["abs"]));
        EXPECT_EQ(t.LensTableUpperBound, int(entries.back()["abs"]));
        EXPECT_EQ(t.LensTableMaxInterpolPos, int(record["limits"][0]));
        EXPECT_EQ(t.LensTableMinInterpolPos, int(record["limits"][1]));
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(t.LensTableValueList[i].EncoderValue, int(entries[i]["abs"])) << i;
        EXPECT_EQ(text(t.LensTableValueList[2].PrimaryEngravedValueAsString), "1");
        EXPECT_FALSE(lens.LensTableIris.TableActive);
    }
}

struct Range {
    int lower;
    int upper;
};

class LensRanges : public ProgrammingWorld {
protected:
    // A focus table programmed on a motor of each range, saved, taken, edited with one mark more,
    // saved over and taken again: every mark where its motor stood, divided as the range asks
    // (halved until the upper bound fits in 14 bits, also one above 16 bits), the lens state
    // reading the mark's distance with the motor there.
    void roundTrip(const std::vector<Range>& ranges)
    {
        // Infinity, 3 m and 1 m first, 2 m by the edit.
        const double places[] = { 0.2, 0.5, 0.8, 0.65 };
        const float metres[] = { 0.0f, 3.0f, 1.0f, 2.0f };
        const char* texts[] = { "\u221e", "3", "1", "2" };
        int serial = 300;
        for (const auto [lower, upper] : ranges) {
            SCOPED_TRACE(testing::Message() << "motor " << lower << ".." << upper);
            int divider = 1;
            while (upper / divider >= 0x4000)
                divider *= 2;
            motors.FocusMotor.BndLower = lower;
            motors.FocusMotor.BndUpper = upper;
            motors.FocusMotor.ActPosValid = 1;
            int taken[4];
            for (int i = 0; i < 4; ++i)
                taken[i] = lower + int(places[i] * (upper - lower));
            const std::string name = "Range " + std::to_string(++serial);

            begin();
            identity("KOVA", "Range", gen::FocalLength(22), std::to_string(serial));
            selectAxis(gen::SteeringAxis::Focus);
            for (int i = 0; i < 3; ++i) {
                move(Motor::Focus, taken[i]);
                if (i > 0)
                    vars.LensProgrammingValueMeter = metres[i];
                setPoint();
            }
            ASSERT_TRUE(finishAndSaveAs(name)) << program->log();

            set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 1);
            setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name + ".tab");
            settle();
            if (text(lens.ActivateLensFileName) != name + ".tab") {
                ADD_FAILURE() << "the saved lens is not taken: " << text(gui.LastCommandResultText);
                set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
                settle();
                continue;
            }
            selectAxis(gen::SteeringAxis::Focus);
            vars.LensProgrammingLineEngraved = 1;
            vars.LensProgrammingValueEngraved = 1;
            move(Motor::Focus, taken[3]);
            vars.LensProgrammingValueMeter = metres[3];
            setPoint();
            finish();
            selectAxis(gen::SteeringAxis::None);
            save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
            ASSERT_TRUE(lens.LensFileSaveSuccessful) << program->log();
            set(vars.LensEditingActive, gen::VarLensEditingActiveChanged, 0);
            settle();

            setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
            settle();
            gui.LastCommandResult = gen::CommandResult::NoResult;
            setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, name + ".tab");
            settle();
            EXPECT_NE(gui.LastCommandResult, gen::CommandResult::Failure) << text(gui.LastCommandResultText);
            const gen::LensTable& table = lens.LensTableFocusMeter;
            ASSERT_TRUE(table.TableActive) << text(gui.LastCommandResultText);
            Calculations::LensState state(World::blocks());
            for (const int i : { 0, 3, 1, 2 }) {
                SCOPED_TRACE(testing::Message() << "mark " << texts[i] << " taken at " << taken[i]);
                const gen::ScaleValues* end = table.LensTableValueList + table.LensTableValueListSize - 1;
                const auto named = [&](const gen::ScaleValues& v) {
                    return text(v.PrimaryEngravedValueAsString) == texts[i];
                };
                const gen::ScaleValues* mark = std::find_if(table.LensTableValueList + 1, end, named);
                ASSERT_NE(mark, end);
                EXPECT_EQ(mark->EncoderValue, taken[i] / divider);
                if (i == 0)
                    continue;
                move(Motor::Focus, taken[i]);
                dynamic.FocusTargetValue = dynamic.FocusActPosNorm;
                float distance = 0.0f;
                ASSERT_TRUE(state.getFocusDistance(distance, table));
                EXPECT_NEAR(distance, metres[i] * 1000.0f, metres[i] * 10.0f);
            }
            setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "");
            settle();
        }
    }
};

// The motor record's bounds carry the position's coding: a range begins above 105.
TEST_F(LensRanges, AFocusTableProgrammedOnEveryMotorRangeComesBackWhereItWasTaken)
{
    start();
    roundTrip({ { 205, 705 }, { 205, 1205 }, { 205, 16383 }, { 205, 16384 }, { 205, 21000 }, { 205, 32767 },
                { 205, 32768 }, { 205, 49152 }, { 205, 65535 } });
}

// A motor of the whole 16 bits of travel, its range beginning above 105, ends above 65535.
TEST_F(LensRanges, AFocusTableProgrammedOnAMotorWhoseBoundsPass16BitsComesBackWhereItWasTaken)
{
    start();
    roundTrip({ { 105, 65640 }, { 88, 65623 } });
}

} // namespace
} // namespace oktest
